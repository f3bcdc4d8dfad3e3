@echo off
rem Registers a Task Scheduler task that runs VELDRIX every night at 03:30
rem through veldrix-nightly.ps1, which puts the new list in place only when
rem the run succeeded. Copy veldrix.exe and veldrix-nightly.ps1 to C:\BBS,
rem edit the paths and options below, then run this once. The task runs as
rem the user who registers it; add /RU and /RP to choose another. The exit
rem code shows as "Last Run Result"; the messages go to the -Log file.
rem Quote a path with blanks in it as \"C:\My BBS\Files\" inside /TR.
rem /TR takes at most 261 characters.
schtasks /Create /F /TN "VELDRIX newest files" /SC DAILY /ST 03:30 /TR "powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -File C:\BBS\veldrix-nightly.ps1 -RequireEntries -Log C:\BBS\veldrix-nightly.log C:\BBS\FILES *.BBS C:\BBS\TEXT\NEWFILES.BBS N1 S13 D22 E32 A14 T0"
