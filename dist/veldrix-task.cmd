@echo off
rem Registers a Task Scheduler task that makes the VELDRIX list every night
rem at 03:30 through veldrix-nightly.exe, which puts the new list in place
rem only when the run succeeded and keeps yesterday's otherwise. Copy
rem veldrix-nightly.exe to C:\BBS and a configuration (veldrix-nightly.conf
rem in the ZIP's examples, with Name=C:\BBS\TEXT\NEWFILES.BBS and the like,
rem Path and Mask of this machine and no User= line) to
rem C:\BBS\veldrix-nightly.conf, then run this once. The task runs as
rem the user who registers it; add /RU and /RP to choose another. The exit
rem code shows as "Last Run Result" (veldrix-nightly.exe --help lists them);
rem the messages go to C:\BBS\veldrix-nightly.log. /TR takes at most 261
rem characters.
schtasks /Create /F /TN "VELDRIX newest files" /SC DAILY /ST 03:30 /TR "cmd.exe /c C:\BBS\veldrix-nightly.exe -c C:\BBS\veldrix-nightly.conf 2>C:\BBS\veldrix-nightly.log"
