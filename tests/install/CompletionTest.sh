#!/usr/bin/env bash
# The companions' bash completions complete their options, subcommands and --arch values.
#   CompletionTest.sh FOLDER   (the folder with one completion file per program)
set -uo pipefail
folder=$1
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "SKIP: bash-completion is not installed"; exit 77; }
# shellcheck source=/dev/null
. "$framework"
failed=0
# Outside a real completion compopt only complains; what it sets is not looked at here.
compopt() { :; }

# complete PROGRAM LINE EXPECTED: the words offered for the last word of LINE.
check() {
  local program=$1 line=$2 expected=$3
  # shellcheck source=/dev/null
  . "$folder/$program"
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  local function
  function=$(complete -p "$program" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  "$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  got=${got% }
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$line' completes to '$got', expected '$expected'"
    failed=1
  fi
}

check pxe-troubleshoot "pxe-troubleshoot --" "--help --json --version"
check pxe-dhcp "pxe-dhcp " "scopes update"
check pxe-dhcp "pxe-dhcp --server 10.0.0.2 --user admin u" "update"
check pxe-dhcp "pxe-dhcp --server 10.0.0.2 update --s" "--scope --server"
check pxe-dhcp "pxe-dhcp scopes --s" "--server"
check pxe-dhcp "pxe-dhcp update --arch " "legacy uefi-x64 uefi-x86"
check pxe-dhcp "pxe-dhcp update --arch legacy,uefi-x" "legacy,uefi-x64 legacy,uefi-x86"
check pxe-dhcp "pxe-dhcp --password-s" "--password-stdin"
check pxe-probe "pxe-probe --arch bios,u" "bios,uefi-x64 bios,uefi-x64-alt bios,uefi-x86"
check pxe-probe "pxe-probe --arch a" "arm64"
check pxe-probe "pxe-probe --interface lo" "lo"
check pxe-probe "pxe-probe --no" "--no-fetch"
check pxe-fleet-report "pxe-fleet-report --" "--help --out --version"
exit $failed
