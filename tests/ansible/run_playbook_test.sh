#!/usr/bin/env bash
# The playbook of examples/ansible against this machine as its only host (-i localhost, -c local)
# and ta-sim on a pseudo-terminal as the host's adapter:
#   run_playbook_test.sh --work DIR --ta-sim PATH --make-sample PATH --cli PATH --playbook FILE
# Cases: a whole update (play status 0, the report's result "done" with the versions and the
# backup, ta-sim's verdict complete and correct); the loader failing (ta-sim --fault loaderr: the
# report shows "update-failed" with exit status 8, the play ends non-zero, ta-sim saw no complete
# update); a port name with shell syntax in it (passed to ta-verup-cli as it stands, no shell: the
# report shows "port-unusable" with exit status 4, and nothing the name says is done); ta_settings
# (with a stand-in for ta-verup-cli that notes its arguments): not passed when unset, passed as
# "--settings VALUE" when set, refused when it is neither previous nor adapter; ta_report (one
# report name for every run) refused before anything runs; two runs into a folder that already
# holds reports of the same seconds: each writes its own report and retry list ("-2" behind the
# time) and leaves the others as they were. Each run's report and retry list are found in a folder
# of the case's own; the retry list is empty after a done update and names the host after a failed one.
# Ansible's home, temporary folders and configuration are under DIR, never ~/.ansible.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../support/test-lib.sh
. "$here/../support/test-lib.sh"
# shellcheck source=playbook-args.sh
. "$here/playbook-args.sh"

verup_test_begin ansible_playbook_test --in "$work"
command -v ansible-playbook >/dev/null 2>&1 ||
  fail "ansible-playbook is not installed; run scripts/setup.sh (it installs ansible-core)"

rm -rf "$work"
mkdir -p "$work"/{ansible-home,ansible-tmp,ansible-remote-tmp,data,remote}
export ANSIBLE_HOME="$work/ansible-home"
export ANSIBLE_LOCAL_TEMP="$work/ansible-tmp"
export ANSIBLE_REMOTE_TEMP="$work/ansible-remote-tmp"
export ANSIBLE_CONFIG="$work/ansible.cfg"
cat >"$ANSIBLE_CONFIG" <<CFG
[defaults]
home = $work/ansible-home
local_tmp = $work/ansible-tmp
remote_tmp = $work/ansible-remote-tmp
interpreter_python = auto_silent
nocolor = true
retry_files_enabled = false
CFG
# The program's settings backups and run logs in the test's folder.
export XDG_DATA_HOME="$work/data"

sim_pid=
verup_at_exit 'verup_stop "$sim_pid"'

# Each case's files are $work/<case>.*: the failure shows them.
verup_show=('{case}.*')

image=$("$make_sample" "$work/image" --size 20000)

# Starts ta-sim with the given options; its device in $device.
start_sim() {
  "$sim" --expect-payload "$image" --settings "$work/image/settings.txt" --log "$work/$verup_case.sim.log" \
    --timeout 150 --restart-delay 2000 --erase-ms 600 "$@" >"$work/$verup_case.sim.out" &
  sim_pid=$!
  device=
  for _ in $(seq 1 100); do
    device=$(head -n 1 "$work/$verup_case.sim.out" 2>/dev/null || true)
    [ -n "$device" ] && break
    sleep 0.05
  done
  [ -n "$device" ] || fail "ta-sim did not start"
}

# Ends the simulator (it ends by itself shortly after the update) and gives its exit status.
sim_status() {
  local s=0
  for _ in $(seq 1 100); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" || s=$?
  sim_pid=
  echo "$s"
}

# Runs the playbook with the port (and, as a second argument, ta_settings; CLI= another program);
# the play's status in $play_rc, the run's report (the only one in its folder, a copy of it) in
# $work/$verup_case.report.json and its retry list in $work/$verup_case.retry.
run_play() {
  local port=$1 settings=${2-unset}
  local reports="${REPORTS:-$work/$verup_case.reports}"
  [ -n "${REPORTS:-}" ] || rm -rf "$reports"
  mkdir -p "$reports"
  PORT="$port" IMAGE="$image" CLI="${CLI:-$cli}" REMOTE="$work/remote" REPORT="$reports" \
  SETTINGS="$settings" \
    python3 -c 'import json, os; v = {"ta_hosts": "localhost", "ta_port": os.environ["PORT"],
      "ta_image": os.environ["IMAGE"], "ta_cli": os.environ["CLI"], "ta_remote_dir": os.environ["REMOTE"],
      "ta_report_dir": os.environ["REPORT"], "ta_timeout": 300}
if os.environ["SETTINGS"] != "unset": v["ta_settings"] = os.environ["SETTINGS"]
if os.environ.get("OLD_REPORT"): v["ta_report"] = os.environ["OLD_REPORT"]
print(json.dumps(v))' >"$work/$verup_case.vars.json"
  play_rc=0
  ansible-playbook -i localhost, -c local "$playbook" -e "@$work/$verup_case.vars.json" \
    >"$work/$verup_case.play.out" 2>&1 </dev/null || play_rc=$?
  local found=("$reports"/ta-verup-report-*.json)
  if [ -z "${REPORTS:-}" ] && [ -f "${found[0]}" ]; then
    [ "${#found[@]}" -eq 1 ] || fail "one run wrote ${#found[@]} reports"
    cp "${found[0]}" "$work/$verup_case.report.json"
    local retry="$reports/ta-verup-retry-$(basename "${found[0]}" .json | sed 's/^ta-verup-report-//')"
    [ -f "$retry" ] || fail "no retry list beside $(basename "${found[0]}")"
    cp "$retry" "$work/$verup_case.retry"
  fi
}

# One field of the report's only host, or of the report itself with a leading ".": a text as it
# stands, anything else as JSON (so that 8 and "8", true and "true" differ).
report_field() {
  python3 - "$work/$verup_case.report.json" "$1" <<'PY'
import json, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
hosts = report["hosts"]
assert len(hosts) == 1, "report has %d hosts" % len(hosts)
value = report[sys.argv[2][1:]] if sys.argv[2].startswith(".") else hosts[0][sys.argv[2]]
print(value if isinstance(value, str) and sys.argv[2] not in ("exit_status", "failed", ".done", ".failed")
      else json.dumps(value, ensure_ascii=False))
PY
}

# ---- a whole update ------------------------------------------------------------------------------
verup_case=update
start_sim
run_play "$device"
[ "$play_rc" -eq 0 ] || fail "the play ended with status $play_rc"
[ -f "$work/update.report.json" ] || fail "no report"
[ "$(report_field host)" = localhost ] || fail "the report does not name the host"
[ "$(report_field port)" = "$device" ] || fail "the report's port is not $device"
[ "$(report_field result)" = "done" ] || fail "the report's result is $(report_field result), not done"
[ "$(report_field exit_status)" = 0 ] || fail "the report's exit status is $(report_field exit_status)"
[ "$(report_field failed)" = false ] || fail "the host is reported failed"
[ "$(report_field current_version)" = 2.10 ] || fail "current version $(report_field current_version)"
[ "$(report_field new_version)" = 2.11 ] || fail "new version $(report_field new_version)"
if [ "$(report_field .done)" != 1 ] || [ "$(report_field .failed)" != 0 ]; then fail "the report's counts are wrong"; fi
backup=$(report_field backup)
case "$backup" in "$work/data/ta-verup/settings/RV230_2.10_"*.txt) ;; *) fail "the backup is $backup" ;; esac
cmp -s "$backup" <(sed 's/$/\r/' "$work/image/settings.txt") || fail "the backup does not hold the adapter's listing"
cmp -s "$image" "$work/remote/$(basename "$image")" || fail "the image on the host differs from the controller's"
# The digest taken on the controller went with the run and was checked on the host.
[ "$(report_field image_sha256)" = "$(sha256sum "$image" | cut -d' ' -f1)" ] || fail "the report's image digest is $(report_field image_sha256)"
[ "$(report_field image_checked_against)" = "--sha256" ] || fail "the image was checked against $(report_field image_checked_against)"
python3 -c 'import json, sys; e = json.loads(sys.argv[1]); assert e["event"] == "result" and e["outcome"] == "done" and e["exit_code"] == 0' \
  "$(report_field result_event)" || fail "the report's result event is $(report_field result_event)"
grep -Eq "localhost +$device +done +status 0 +2.10 -> 2.11" "$work/update.play.out" || fail "the summary does not show the host done"
grep -Eq 'localhost +: ok=[0-9]+ +changed=[1-9][0-9]* +unreachable=0 +failed=0' "$work/update.play.out" ||
  fail "the play recap does not show the host ok and changed"
[ -f "$work/update.retry" ] && [ ! -s "$work/update.retry" ] || fail "the retry list is not an empty file"
[ "$(report_field .retry)" = "[]" ] || fail "the report's retry list is $(report_field .retry)"
s=$(sim_status)
[ "$s" -eq 0 ] || fail "ta-sim did not judge the update complete and correct (status $s)"
grep -q 'verdict: update complete' "$work/update.sim.log" || fail "no verdict from ta-sim"
grep -q 'payload 20000 bytes' "$work/update.sim.log" || fail "ta-sim did not receive the 20000 payload bytes"
ok "play status 0, report: done 2.10 -> 2.11, backup $(basename "$backup"); ta-sim: update complete"

# ---- a rerun on an adapter that already runs the image's version -----------------------------------
verup_case=current
start_sim --version 2.11
run_play "$device"
[ "$play_rc" -eq 0 ] || fail "the play ended with status $play_rc on a current adapter"
[ "$(report_field result)" = already-current ] || fail "the report's result is $(report_field result), not already-current"
[ "$(report_field failed)" = false ] || fail "a current adapter is reported failed"
[ "$(report_field .already_current)" = 1 ] || fail "the report's count of current adapters is $(report_field .already_current)"
grep -Eq 'localhost +: ok=[0-9]+ +changed=0 +unreachable=0 +failed=0' "$work/current.play.out" ||
  fail "the play recap does not show the host ok and unchanged"
s=$(sim_status)
! grep -q 'AT&Vlup' "$work/current.sim.log" || fail "the loader of a current adapter was entered"
ok "play status 0 on a current adapter, report: already-current, recap changed=0, no AT&Vlup"

# ---- the loader fails ----------------------------------------------------------------------------
verup_case=loaderr
start_sim --fault loaderr
run_play "$device"
[ "$play_rc" -ne 0 ] || fail "the play ended with status 0 although the update failed"
[ -f "$work/loaderr.report.json" ] || fail "no report"
[ "$(report_field result)" = update-failed ] || fail "the report's result is $(report_field result), not update-failed"
[ "$(report_field exit_status)" = 8 ] || fail "the report's exit status is $(report_field exit_status), not 8"
[ "$(report_field failed)" = true ] || fail "the host is not reported failed"
if [ "$(report_field .done)" != 0 ] || [ "$(report_field .failed)" != 1 ]; then fail "the report's counts are wrong"; fi
python3 -c 'import json, sys; e = json.loads(sys.argv[1]); assert e["event"] == "result" and e["outcome"] == "update-failed" and e["exit_code"] == 8' \
  "$(report_field result_event)" || fail "the report's result event is $(report_field result_event)"
[ -f "$(report_field backup)" ] || fail "the result names no backup that exists"
grep -Eq "localhost +$device +update-failed +status 8 " "$work/loaderr.play.out" || fail "the summary does not show the failure"
grep -Eq 'localhost +: .*failed=1' "$work/loaderr.play.out" || fail "the play recap does not show the host failed"
grep -q 'update-failed, exit status 8' "$work/loaderr.play.out" || fail "the failed task does not say why"
[ "$(cat "$work/loaderr.retry")" = localhost ] || fail "the retry list holds $(cat "$work/loaderr.retry"), not localhost"
s=$(sim_status)
[ "$s" -ne 0 ] || fail "ta-sim judged the update complete"
grep -q 'verdict: update NOT complete' "$work/loaderr.sim.log" || fail "no verdict from ta-sim"
ok "play status $play_rc, report: update-failed, exit status 8; ta-sim: update NOT complete"

# ---- a port name with shell syntax ---------------------------------------------------------------
verup_case=port
port="$work/no-such-port; touch $work/touched \$(touch $work/touched2)"
run_play "$port"
[ "$play_rc" -ne 0 ] || fail "the play ended with status 0 for a port that does not exist"
[ "$(report_field port)" = "$port" ] || fail "the report's port is not the name given"
[ "$(report_field result)" = port-unusable ] || fail "the report's result is $(report_field result), not port-unusable"
[ "$(report_field exit_status)" = 4 ] || fail "the report's exit status is $(report_field exit_status), not 4"
if [ -e "$work/touched" ] || [ -e "$work/touched2" ]; then fail "the port name was run by a shell"; fi
ok "play status $play_rc, report: port-unusable, exit status 4; nothing in the name was run"

# ---- ta_settings ---------------------------------------------------------------------------------
# A stand-in for ta-verup-cli: notes its arguments one a line and answers as a done update would.
cat >"$work/fake-cli" <<FAKE
#!/bin/sh
printf '%s\n' "\$@" >"$work/args.txt"
echo '{"event":"result","outcome":"done","exit_code":0}'
FAKE
chmod +x "$work/fake-cli"
image_on_host="$work/remote/$(basename "$image")"
verup_case=settings-unset
rm -f "$work/args.txt"
CLI="$work/fake-cli" run_play /dev/ttyS9
[ "$play_rc" -eq 0 ] || fail "the play ended with status $play_rc"
want=$(printf '%s\n' --json update "$image_on_host" --port=/dev/ttyS9 --yes --sha256 "$(sha256sum "$image" | cut -d' ' -f1)")
[ "$(cat "$work/args.txt" 2>/dev/null)" = "$want" ] || fail "ta-verup-cli got: $(tr '\n' ' ' <"$work/args.txt" 2>/dev/null)"
ok "ta_settings unset: $(tr '\n' ' ' <"$work/args.txt")"
for value in previous adapter; do
  verup_case=settings-$value
  rm -f "$work/args.txt"
  CLI="$work/fake-cli" run_play /dev/ttyS9 "$value"
  [ "$play_rc" -eq 0 ] || fail "the play ended with status $play_rc"
  [ "$(cat "$work/args.txt" 2>/dev/null)" = "$(printf '%s\n%s\n%s\n' "$want" --settings "$value")" ] ||
    fail "ta-verup-cli got: $(tr '\n' ' ' <"$work/args.txt" 2>/dev/null)"
  ok "ta_settings=$value: $(tr '\n' ' ' <"$work/args.txt")"
done
verup_case=settings-bad
rm -f "$work/args.txt"
CLI="$work/fake-cli" run_play /dev/ttyS9 'previous --force'
[ "$play_rc" -ne 0 ] || fail "the play ended with status 0 for ta_settings='previous --force'"
[ ! -e "$work/args.txt" ] || fail "ta-verup-cli ran with ta_settings='previous --force'"
grep -q 'ta_settings, when set, previous or adapter' "$work/settings-bad.play.out" || fail "the play does not say why"
ok "ta_settings='previous --force' refused before anything runs (play status $play_rc)"

verup_case=old-report
rm -f "$work/args.txt"
OLD_REPORT="$work/old-report.json" CLI="$work/fake-cli" run_play /dev/ttyS9
[ "$play_rc" -ne 0 ] || fail "the play ended with status 0 with ta_report set"
[ ! -e "$work/args.txt" ] || fail "ta-verup-cli ran with ta_report set"
[ ! -e "$work/old-report.json" ] || fail "a report was written to ta_report"
grep -q 'ta_report is no longer taken: each run writes its own report in ta_report_dir' "$work/old-report.play.out" ||
  fail "the play does not say why"
ok "ta_report refused before anything runs (play status $play_rc)"

# ---- two runs into one folder: two reports, neither overwritten -----------------------------------
# The folder already holds a report for every second of the next two minutes (an earlier run's, as
# it would be): each run takes the next free name, "-2" or "-3" behind its time, and leaves them.
verup_case=two-runs
rm -rf "$work/two-runs.reports"
mkdir -p "$work/two-runs.reports"
now=$(date -u +%s)
for i in $(seq 0 120); do
  echo earlier >"$work/two-runs.reports/ta-verup-report-$(date -u -d "@$((now + i))" +%Y%m%dT%H%M%SZ).json"
done
REPORTS="$work/two-runs.reports" CLI="$work/fake-cli" run_play /dev/ttyS9
REPORTS="$work/two-runs.reports" CLI="$work/fake-cli" run_play /dev/ttyS9
python3 - "$work/two-runs.reports" <<'PY' || fail "the two runs did not leave two reports and two retry lists beside the earlier ones"
import glob, json, os, re, sys
names = sorted(glob.glob(os.path.join(sys.argv[1], "ta-verup-report-*.json")))
earlier = [n for n in names if re.search(r"Z\.json$", n)]
new = [n for n in names if re.search(r"Z-[0-9]+\.json$", n)]
assert len(earlier) == 121 and len(new) == 2, (len(earlier), new)
for n in earlier:
    assert open(n).read() == "earlier\n", n
runs = [json.load(open(r, encoding="utf-8"))["run"] for r in new]
assert runs[0] != runs[1], runs
for r, run in zip(new, runs):
    assert os.path.basename(r) == "ta-verup-report-%s.json" % run, (r, run)
    assert os.path.exists(os.path.join(sys.argv[1], "ta-verup-retry-" + run)), run
print(" ".join(os.path.basename(r) for r in new))
PY
ok "two runs beside earlier reports: $(cd "$work/two-runs.reports" && echo ta-verup-report-*Z-*.json)"
