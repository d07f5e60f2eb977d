#!/usr/bin/env bash
# scripts/install-deps.sh against stand-ins for dpkg, apt-get and id on a
# PATH of the test's own: what it asks apt-get to install for each mix of
# packages dpkg lacks and of node and npm found on PATH.
set -uo pipefail
script=$1/scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Tools the script runs besides the stand-ins.
mkdir "$work/tools"
for tool in dirname; do ln -s "$(command -v "$tool")" "$work/tools/$tool"; done

failures=0
# name | packages dpkg lacks | commands on PATH | uid | what apt-get installs | exit status ("-": none)
cases=(
  "a machine with everything|-|node npm|0|-|0"
  "no node and no npm|-|-|0|nodejs npm|0"
  "node of its own without npm|-|node|0|npm|0"
  "npm without node|-|npm|0|nodejs|0"
  "listed packages missing as well|cmake zsh|-|0|cmake zsh nodejs npm|0"
  "a listed package missing, node and npm at hand|cmake|node npm|0|cmake|0"
  "not root, node missing|-|npm|1000|-|1"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name lacking commands uid wanted status <<<"$row"
  case_dir=$work/case
  rm -rf "$case_dir"
  mkdir -p "$case_dir/bin"
  # dpkg -s fails for the packages it lacks; apt-get notes what it is asked.
  [ "$lacking" = - ] && lacking=
  printf '#!/bin/bash\nfor p in %s; do [ "$2" = "$p" ] && exit 1; done\nexit 0\n' "$lacking" >"$case_dir/bin/dpkg"
  printf '#!/bin/bash\n[ "$1" = install ] && { shift; for a; do case "$a" in -*) ;; *) echo "$a" >>"%s/installed";; esac; done; }\nexit 0\n' \
    "$case_dir" >"$case_dir/bin/apt-get"
  printf '#!/bin/bash\necho %s\n' "$uid" >"$case_dir/bin/id"
  [ "$commands" = - ] || for c in $commands; do printf '#!/bin/bash\nexit 0\n' >"$case_dir/bin/$c"; done
  chmod +x "$case_dir"/bin/*
  PATH=$case_dir/bin:$work/tools "$BASH" "$script" >"$case_dir/out" 2>&1
  got_status=$?
  got=$( [ -f "$case_dir/installed" ] && tr '\n' ' ' <"$case_dir/installed" | sed 's/ $//' || echo -)
  if [ "$got" != "$wanted" ] || [ "$got_status" != "$status" ]; then
    echo "FAIL $name: installed '$got' (wanted '$wanted'), exit $got_status (wanted $status)"
    sed 's/^/  | /' "$case_dir/out"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "install-deps.sh asked for what each machine lacks"
exit $((failures > 0))
