# veldrix-nightly.ps1: an unattended VELDRIX run on Windows that never leaves
# a broken list.
#
#   powershell -NoProfile -ExecutionPolicy Bypass -File veldrix-nightly.ps1
#       [-RequireEntries] [-Program PATH] [-Log FILE] Path Mask Name Nn Sn Dn En [An] [Tn]
#
# The parameters after the switches are those of veldrix itself. The list is
# written under a new temporary name in Name's own folder and put in place
# of Name only when veldrix ends with exit code 0 (and, with -RequireEntries,
# the new list holds more than its three header lines). A failed or
# interrupted run leaves the old list as it was, and no temporary file
# behind (a process killed outright cannot clean up; its ".tmp" file may be
# removed by hand).
#
#   -RequireEntries  keep the old list when the new one holds only its header
#                    (a mistyped Path gives such a list and exit code 0)
#   -Program PATH    the program to run (default: veldrix.exe beside this
#                    script, else veldrix.exe found in PATH)
#   -Log FILE        also append the messages, with the time, to FILE; Task
#                    Scheduler itself keeps only the exit code ("Last Run Result")
#
# The program's trace (its standard output) is thrown away; its run-time
# error and this script's messages go to standard error and to -Log. Exit
# code: 0 when the list was replaced; the program's exit code when it
# failed; 1 when this script could not do its part, the new list lacks its
# header or -RequireEntries kept the old list; 64 for a wrong command line.
#
# Keep the list outside Path, or give it a name that Mask does not match:
# veldrix passes over the file it writes, but not over the old list beside it.
# Only veldrix's own parameters are positional; the switches are named.
[CmdletBinding(PositionalBinding = $false)]
param(
  [switch] $RequireEntries,
  [string] $Program = '',
  [string] $Log = '',
  [Parameter(Position = 0, ValueFromRemainingArguments = $true)] [string[]] $Parameters = @()
)
Set-StrictMode -Version 3

function Say([string] $Text) {
  [Console]::Error.WriteLine("veldrix-nightly: $Text")
  if ($Log) {
    Add-Content -LiteralPath $Log -Value ((Get-Date -Format 's') + " $Text")
  }
}

# With fewer than eight parameters veldrix shows its usage screen only.
if ($Parameters.Count -lt 8) {
  Say 'usage: veldrix-nightly.ps1 [-RequireEntries] [-Program PATH] [-Log FILE] Path Mask Name Nn Sn Dn En [An] [Tn]'
  exit 64
}
if (-not $Program) {
  $Program = Join-Path $PSScriptRoot 'veldrix.exe'
  if (-not (Test-Path -LiteralPath $Program -PathType Leaf)) { $Program = 'veldrix.exe' }
}

# Name as a full path, relative to the current folder as veldrix takes it.
$list = $ExecutionContext.SessionState.Path.GetUnresolvedProviderPathFromPSPath($Parameters[2])
if (Test-Path -LiteralPath $list -PathType Container) {
  Say "$list is no file name"
  exit 64
}
$folder = [System.IO.Path]::GetDirectoryName($list)

# A new file that no one else has: created here, never opened before.
$tmp = $null
for ($try = 0; $try -lt 20 -and -not $tmp; $try++) {
  $candidate = Join-Path $folder ([System.IO.Path]::GetFileName($list) + '.' +
                                  [System.IO.Path]::GetRandomFileName() + '.tmp')
  try {
    [System.IO.File]::Open($candidate, [System.IO.FileMode]::CreateNew,
                           [System.IO.FileAccess]::Write).Dispose()
    $tmp = $candidate
  } catch [System.IO.IOException] {
    if (-not (Test-Path -LiteralPath $folder -PathType Container)) { break }
  } catch {
    break
  }
}
if (-not $tmp) {
  Say "cannot create a temporary file in $folder; $list is left as it was"
  exit 1
}
# veldrix cuts Name to 255 characters: a longer temporary name would make it
# write another file and leave this one empty.
if ($tmp.Length -gt 255) {
  Remove-Item -LiteralPath $tmp -Force -ErrorAction SilentlyContinue
  Say "the temporary name $tmp is longer than the 255 characters veldrix takes; give a shorter list path; $list is left as it was"
  exit 1
}

try {
  $arguments = @($Parameters[0], $Parameters[1], $tmp) + $Parameters[3..($Parameters.Count - 1)]
  # Standard error is kept (as text), standard output (the trace) dropped.
  $ErrorActionPreference = 'Continue'
  & $Program @arguments 2>&1 | ForEach-Object {
    if ($_ -is [System.Management.Automation.ErrorRecord]) { Say $_.ToString() }
  }
  $code = $LASTEXITCODE
  if ($null -eq $code) { $code = 1 }
  if ($code -ne 0) {
    Say "$Program ended with exit code $code; $list is left as it was"
    exit $code
  }
  $lines = 0
  $reader = [System.IO.File]::OpenText($tmp)
  try { while ($lines -le 3 -and $null -ne $reader.ReadLine()) { $lines++ } } finally { $reader.Dispose() }
  # Every list veldrix writes starts with three header lines.
  if ($lines -lt 3) {
    Say "the new list lacks its three header lines; $list is left as it was"
    exit 1
  }
  if ($RequireEntries) {
    if ($lines -le 3) {
      Say "the new list holds no entry (check Path and Mask); $list is left as it was"
      exit 1
    }
  }
  try {
    if (Test-Path -LiteralPath $list -PathType Leaf) {
      # Replace keeps the old list's attributes and permissions.
      [System.IO.File]::Replace($tmp, $list, [NullString]::Value)
    } else {
      [System.IO.File]::Move($tmp, $list)
    }
    $tmp = $null
  } catch {
    Say "cannot put the new list in place ($($_.Exception.Message)); $list is left as it was"
    exit 1
  }
  exit 0
} finally {
  if ($tmp) { Remove-Item -LiteralPath $tmp -Force -ErrorAction SilentlyContinue }
}
