#!/usr/bin/env bash
# Writes taskwarrior-2.6.json: `task export` of a small sample, made with
# Debian's taskwarrior package (2.6) in a private TASKRC/TASKDATA, in UTC.
# The tests read the file kept here; they never need Taskwarrior.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TZ=UTC TASKRC="$tmp/rc" TASKDATA="$tmp/data"
mkdir "$TASKDATA"
printf 'data.location=%s\nconfirmation=off\nverbose=nothing\nuda.estimate.type=numeric\nnews.version=2.6.0\n' \
  "$TASKDATA" >"$TASKRC"
t() { task rc.confirmation=off "$@" >/dev/null 2>&1; }
# 99 bytes, then a character of two bytes: a cut at 100 bytes would split it.
long=$(python3 -c "
p = 'A description that runs on and on, well beyond one hundred bytes, so that arbo has to cut it at '
print(p + 'x' * (99 - len(p.encode())) + 'é and the rest')")
t add Pack boxes project:Home.Move scheduled:2027-01-05 +move +heavy priority:H
t add Call the movers project:Home.Move due:2027-01-04
t add Water plants project:Home
t add Renew passport due:2027-02-01 estimate:3
t add "$long"
t add Pay rent recur:monthly due:2027-01-31
t add Buy milk scheduled:2027-01-03
t 1 annotate "Ask for the small van"
t add Book flights project:Travel depends:2 priority:L
t add Sell the old desk project:Home.Move
t add Throw away old sofa project:Home.Move
t list  # numbers the tasks as the commands below name them
t 7 done
t 9 done
t 10 delete
task export >"$here/taskwarrior-2.6.json"
