#!/usr/bin/env bash
# The playbook of examples/ansible from a controller over SSH across three test hosts:
#   run_hosts_test.sh --work DIR --ta-sim PATH --make-sample PATH --cli PATH --playbook FILE
# The controller and each host are network namespaces of the test's own (names tav<PID>c and
# tav<PID>h1..3), each host joined to the controller by a veth pair with addresses of 10.213.N.0/30
# that exist only there. Each host runs its own sshd (its config, host key and port in DIR; root's
# login with a key pair made for the test; XDG_DATA_HOME of its own) and ta-sim on a
# pseudo-terminal as its adapter, reached through a link DIR/hN/port. Ansible's home, known_hosts
# and SSH options are the test's (nothing in ~/.ansible or ~/.ssh, nothing of the machine's sshd).
# Cases, with the batches of one host, a quarter, the rest (three batches of one here) and the
# default failure threshold unless a case says otherwise:
#   first-fails   the first host's adapter fails: the play stops; the other two hosts' sshd had
#                 no connection and their ta-sim received nothing; the report and the retry list
#                 (all three hosts) are files
#   later-fails   the second host's adapter fails: the first is updated, the third not started
#   current       a rerun on adapters that run the image's version (the first one's state kept
#                 from the case before): every host "ok", none "changed", no loader entered
#   threshold     ta_serial [2, 1] and ta_max_fail_percentage 50: the first host failing in the
#                 first batch of two does not stop the play; the third host is still run
#   retry         the retry list of later-fails given back with --limit @FILE, the third host's
#                 sshd stopped: only the two hosts it names are in the play (the first one has no
#                 connection), the second "ok", the third unreachable, failed and to be retried
# Everything it starts (namespaces, sshd, ta-sim) is stopped on exit, also on
# failure. Exit status 77 (skipped) when not run as root or when network namespaces cannot be made.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../support/test-lib.sh
. "$here/../support/test-lib.sh"
# shellcheck source=playbook-args.sh
. "$here/playbook-args.sh"
sim=$(realpath "$sim")
me=ansible_hosts_test
verup_test_begin "$me" --in "$work"
verup_show=('{case}.*' 'h?/{case}.*')

if [ "$(id -u)" -ne 0 ]; then
  echo "$me: SKIPPED: needs root (network namespaces, an sshd per test host)"
  exit 77
fi
tag="tav$$"
ctl="${tag}c"
hosts=(h1 h2 h3)
made_ns=()
declare -A sim_opts fresh ends sim_pid sim_rc logins_before connections_before sshd_pid
made_privsep=
cleanup() {
  local ns pid
  # Every process started in the namespaces: sshd, ta-sim, the SSH connections of the controller.
  for ns in "${made_ns[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  done
  for _ in $(seq 1 30); do
    local left=
    for ns in "${made_ns[@]}"; do [ -n "$(ip netns pids "$ns" 2>/dev/null)" ] && left=1; done
    [ -z "$left" ] && break
    sleep 0.1
  done
  for ns in "${made_ns[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  done
  # The veth pairs went with their namespaces.
  if [ -n "$made_privsep" ]; then rmdir /run/sshd 2>/dev/null || true; fi
}
verup_at_exit cleanup
# Stopped from outside (ctest's time-out, Ctrl-C): the cleanup above runs all the same.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

if ! ip netns add "$ctl" 2>/dev/null; then
  echo "$me: SKIPPED: network namespaces cannot be made here (ip netns add failed)"
  exit 77
fi
made_ns+=("$ctl")

verup_case=setup

command -v ansible-playbook >/dev/null 2>&1 || fail "ansible-playbook is not installed; run scripts/setup.sh (it installs ansible-core)"
[ -x /usr/sbin/sshd ] || fail "/usr/sbin/sshd is not installed; run scripts/setup.sh (it installs openssh-server)"

rm -rf "$work"
mkdir -p "$work"/{ansible-home,ansible-tmp,reports}
# sshd's privilege separation folder, as the package would make it; removed again when made here.
if [ ! -d /run/sshd ]; then mkdir -m 0755 /run/sshd; made_privsep=1; fi

ssh-keygen -q -t ed25519 -N '' -C "$me" -f "$work/id_ed25519"
cp "$work/id_ed25519.pub" "$work/authorized_keys"
: >"$work/known_hosts"
ip netns exec "$ctl" ip link set lo up
n=0
for h in "${hosts[@]}"; do
  n=$((n + 1))
  ns="${tag}$h"
  ip netns add "$ns"
  made_ns+=("$ns")
  ip link add "${tag}a$n" netns "$ctl" type veth peer name "${tag}b$n" netns "$ns"
  ip netns exec "$ctl" ip addr add "10.213.$n.1/30" dev "${tag}a$n"
  ip netns exec "$ctl" ip link set "${tag}a$n" up
  ip netns exec "$ns" ip addr add "10.213.$n.2/30" dev "${tag}b$n"
  ip netns exec "$ns" ip link set "${tag}b$n" up
  ip netns exec "$ns" ip link set lo up
  mkdir -p "$work/$h"/{remote,tmp}
  ssh-keygen -q -t ed25519 -N '' -C "$h" -f "$work/$h/host_key"
  echo "[10.213.$n.2]:$((2200 + n)) $(cut -d' ' -f1,2 "$work/$h/host_key.pub")" >>"$work/known_hosts"
  cat >"$work/$h/sshd_config" <<CFG
Port $((2200 + n))
ListenAddress 10.213.$n.2
HostKey $work/$h/host_key
PidFile $work/$h/sshd.pid
AuthorizedKeysFile $work/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PrintMotd no
LogLevel VERBOSE
Subsystem sftp internal-sftp
SetEnv XDG_DATA_HOME=$work/$h/data
CFG
  /usr/sbin/sshd -t -f "$work/$h/sshd_config" || fail "sshd refuses the config of $h"
  ip netns exec "$ns" /usr/sbin/sshd -D -e -f "$work/$h/sshd_config" 2>>"$work/$h/sshd.log" &
  sshd_pid[$h]=$!
done
for n in 1 2 3; do
  for _ in $(seq 1 50); do
    ip netns exec "$ctl" bash -c "exec 3<>/dev/tcp/10.213.$n.2/$((2200 + n))" 2>/dev/null && break
    sleep 0.1
  done
done

{
  echo "[ta_sites]"
  n=0
  for h in "${hosts[@]}"; do
    n=$((n + 1))
    echo "$h ansible_host=10.213.$n.2 ansible_port=$((2200 + n)) ta_port=$work/$h/port ta_remote_dir=$work/$h/remote ansible_remote_tmp=$work/$h/tmp"
  done
  echo
  echo "[ta_sites:vars]"
  echo "ansible_user=root"
  echo "ansible_python_interpreter=/usr/bin/python3"
  echo "ansible_ssh_private_key_file=$work/id_ed25519"
  echo "ansible_ssh_common_args='-F /dev/null -o UserKnownHostsFile=$work/known_hosts -o StrictHostKeyChecking=yes -o IdentitiesOnly=yes -o BatchMode=yes -o ConnectTimeout=10'"
} >"$work/inventory.ini"

export ANSIBLE_CONFIG="$work/ansible.cfg"
cat >"$ANSIBLE_CONFIG" <<CFG
[defaults]
home = $work/ansible-home
local_tmp = $work/ansible-tmp
interpreter_python = /usr/bin/python3
nocolor = true
retry_files_enabled = false
forks = 5

# One connection per task, none kept open: each log-in is in the host's sshd log, and nothing
# outlives the play.
[ssh_connection]
ssh_args = -o ControlMaster=no -o ControlPath=none
pipelining = true
CFG
export ANSIBLE_HOME="$work/ansible-home"

image=$("$make_sample" "$work/image" --size 8000)
image_sha=$(sha256sum "$image" | cut -d' ' -f1)

# Starts each host's ta-sim in its namespace (options per host from the case's table), with a
# data folder of the case's own for the program on that host; the adapter's state in
# $work/hN/state (kept across cases unless the table says "fresh").
start_sims() {
  local h opts
  for h in "${hosts[@]}"; do
    opts=${sim_opts[$h]}
    rm -f "$work/$h/data"
    mkdir -p "$work/$h/data-$verup_case"
    ln -s "data-$verup_case" "$work/$h/data"
    if [ "${fresh[$h]}" = yes ]; then rm -f "$work/$h/state"; fi
    # No image from an earlier case: whether the play copied one shows.
    rm -f "$work/$h/remote/$(basename "$image")"
    # shellcheck disable=SC2086
    ip netns exec "${tag}$h" "$sim" --expect-payload "$image" --settings "$work/image/settings.txt" \
      --state "$work/$h/state" --link "$work/$h/port" --log "$work/$h/$verup_case.sim.log" \
      --timeout 200 --restart-delay 1000 --erase-ms 300 $opts >"$work/$h/$verup_case.sim.out" &
    sim_pid[$h]=$!
  done
  for h in "${hosts[@]}"; do
    for _ in $(seq 1 100); do [ -s "$work/$h/$verup_case.sim.out" ] && break; sleep 0.05; done
    [ "$(head -n 1 "$work/$h/$verup_case.sim.out")" = "$work/$h/port" ] || fail "ta-sim of $h did not start"
  done
}

# Ends each host's ta-sim (one that was updated ends by itself shortly after); its status in sim_rc.
stop_sims() {
  local h s
  for h in "${hosts[@]}"; do
    if [ "${ends[$h]}" = yes ]; then
      for _ in $(seq 1 100); do kill -0 "${sim_pid[$h]}" 2>/dev/null || break; sleep 0.1; done
    fi
    kill "${sim_pid[$h]}" 2>/dev/null || true
    s=0
    wait "${sim_pid[$h]}" || s=$?
    sim_rc[$h]=$s
  done
}

run_play() {
  local before
  mkdir -p "$work/reports/$verup_case"
  for h in "${hosts[@]}"; do
    logins_before[$h]=$(grep -c 'Accepted publickey' "$work/$h/sshd.log" || true)
    connections_before[$h]=$(grep -c 'Connection from' "$work/$h/sshd.log" || true)
  done
  play_rc=0
  # From the controller's namespace: only the hosts' addresses are reachable from there.
  ip netns exec "$ctl" env ANSIBLE_CONFIG="$ANSIBLE_CONFIG" ANSIBLE_HOME="$ANSIBLE_HOME" \
    ansible-playbook -i "$work/inventory.ini" "$playbook" -e "ta_image=$image" -e "ta_cli=$cli" \
    -e "ta_report_dir=$work/reports/$verup_case" -e ta_timeout=300 "$@" \
    >"$work/$verup_case.play.out" 2>&1 </dev/null || play_rc=$?
  local found=("$work/reports/$verup_case"/ta-verup-report-*.json)
  [ -f "${found[0]}" ] || fail "no report in $work/reports/$verup_case"
  [ "${#found[@]}" -eq 1 ] || fail "one run wrote ${#found[@]} reports"
  report=${found[0]}
  retry="$work/reports/$verup_case/ta-verup-retry-$(basename "$report" .json | sed 's/^ta-verup-report-//')"
  [ -f "$retry" ] || fail "no retry list beside $(basename "$report")"
  cp "$report" "$work/$verup_case.report.json"
  cp "$retry" "$work/$verup_case.retry"
}

# A field of the report (".name") or of one host's entry ("h2 name"): text as it stands,
# anything else as JSON.
field() {
  python3 - "$report" "$@" <<'PY'
import json, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
if len(sys.argv) == 3:
    value = report[sys.argv[2][1:]]
else:
    entries = [e for e in report["hosts"] if e["host"] == sys.argv[2]]
    assert len(entries) == 1, "%d entries for %s" % (len(entries), sys.argv[2])
    value = entries[0].get(sys.argv[3], None)
print(value if isinstance(value, str) else json.dumps(value, ensure_ascii=False))
PY
}

# The cases. Per host: ta-sim's options, whether its adapter starts anew (else from the state the
# case before left), the report's result, whether the host is failed, and what the host saw (complete: status 0 and "update
# complete"; incomplete: status 1 and "update NOT complete"; current: no loader entered;
# nothing: its sshd had no connection and its ta-sim received nothing at all; unreachable: the
# same, with its sshd stopped). Per case: the play's status, whether it stopped, the
# batches and the retry list.
check_case() {
  local want_rc=$1 want_stopped=$2 want_batches=$3 want_retry=$4
  shift 4
  local h result failed touch verdict
  if [ "$want_rc" = 0 ]; then
    [ "$play_rc" -eq 0 ] || fail "the play ended with status $play_rc"
  else
    [ "$play_rc" -ne 0 ] || fail "the play ended with status 0"
  fi
  [ "$(field .stopped)" = "$want_stopped" ] || fail "the report's stopped is $(field .stopped), not $want_stopped"
  [ "$(field .batches)" = "$want_batches" ] || fail "the report's batches are $(field .batches), not $want_batches"
  [ "$(field .retry)" = "$want_retry" ] || fail "the report's retry list is $(field .retry), not $want_retry"
  [ "$(python3 -c 'import json, sys; print(json.dumps(open(sys.argv[1]).read().split()))' "$retry")" = "$want_retry" ] ||
    fail "the retry list file holds $(tr '\n' ' ' <"$retry"), not $want_retry"
  [ "$(field .image_sha256)" = "$image_sha" ] || fail "the report's image digest is $(field .image_sha256)"
  [ "$(field .run)" = "$(basename "$report" .json | sed 's/^ta-verup-report-//')" ] || fail "the report's run is $(field .run)"
  case "$(field .run)" in [0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]T[0-9][0-9][0-9][0-9][0-9][0-9]Z) ;; *) fail "the run's time stamp is $(field .run)" ;; esac
  while [ $# -gt 0 ]; do
    h=$1 result=$2 failed=$3 verdict=$4
    shift 4
    [ "$(field "$h" result)" = "$result" ] || fail "$h's result is $(field "$h" result), not $result"
    [ "$(field "$h" failed)" = "$failed" ] || fail "$h is reported failed=$(field "$h" failed), not $failed"
    local log="$work/$h/$verup_case.sim.log" logins connections
    logins=$(( $(grep -c 'Accepted publickey' "$work/$h/sshd.log" || true) - ${logins_before[$h]} ))
    connections=$(( $(grep -c 'Connection from' "$work/$h/sshd.log" || true) - ${connections_before[$h]} ))
    case "$verdict" in
      nothing | unreachable)
        [ "$connections" -eq 0 ] || fail "$h's sshd had $connections connections"
        ! grep -q ' < ' "$log" || fail "$h's ta-sim received: $(grep ' < ' "$log" | head -n 3)"
        [ ! -e "$work/$h/remote/$(basename "$image")" ] || fail "the image was copied to $h"
        [ "$(field "$h" exit_status)" = -1 ] || fail "$h's exit status is $(field "$h" exit_status)"
        ;;
      complete)
        [ "${sim_rc[$h]}" -eq 0 ] || fail "$h's ta-sim did not judge the update complete (status ${sim_rc[$h]})"
        grep -q 'verdict: update complete' "$log" || fail "no verdict from $h's ta-sim"
        [ "$(field "$h" exit_status)" = 0 ] || fail "$h's exit status is $(field "$h" exit_status)"
        [ "$(field "$h" current_version)/$(field "$h" version_after)" = 2.10/2.11 ] ||
          fail "$h's versions are $(field "$h" current_version) -> $(field "$h" version_after)"
        [ "$(field "$h" changed)" = true ] || fail "$h is not reported changed"
        [ -f "$(field "$h" backup)" ] || fail "$h's backup $(field "$h" backup) does not exist"
        ;;
      incomplete)
        [ "${sim_rc[$h]}" -ne 0 ] || fail "$h's ta-sim judged the update complete"
        grep -q 'verdict: update NOT complete' "$log" || fail "no verdict from $h's ta-sim"
        [ "$(field "$h" exit_status)" = 8 ] || fail "$h's exit status is $(field "$h" exit_status), not 8"
        [ "$(field "$h" current_version)/$(field "$h" version_after)" = 2.10/ ] ||
          fail "$h's versions are $(field "$h" current_version) -> $(field "$h" version_after)"
        grep -q 'AT&Vlup' "$log" || fail "$h's loader was not entered"
        ;;
      current)
        grep -q ' < ATI3' "$log" || fail "$h's adapter was not asked for its identification"
        ! grep -q 'AT&Vlup' "$log" || fail "$h's loader was entered on a current adapter"
        [ "$(field "$h" current_version)/$(field "$h" version_after)" = 2.11/2.11 ] ||
          fail "$h's versions are $(field "$h" current_version) -> $(field "$h" version_after)"
        [ "$(field "$h" changed)" = false ] || fail "$h is reported changed"
        grep -Eq "^$h +: ok=[0-9]+ +changed=0 +unreachable=0 +failed=0" "$work/$verup_case.play.out" ||
          fail "the play recap does not show $h ok and unchanged"
        ;;
    esac
    if [ "$verdict" != nothing ] && [ "$verdict" != unreachable ]; then
      [ "$logins" -gt 0 ] || fail "$h was not logged in to"
      [ "$(field "$h" image_sha256)" = "$image_sha" ] || fail "$h's image digest is $(field "$h" image_sha256)"
      python3 -c 'import sys; d = float(sys.argv[1]); assert 0 < d < 300, d' "$(field "$h" duration_s)" ||
        fail "$h's duration is $(field "$h" duration_s)"
      [ -n "$(field "$h" started)" ] && [ -n "$(field "$h" ended)" ] || fail "$h's start and end are not in the report"
    fi
  done
}

# ---- the first host's adapter fails --------------------------------------------------------------
verup_case=first-fails
sim_opts=([h1]="--fault loaderr" [h2]="" [h3]=""); fresh=([h1]=yes [h2]=yes [h3]=yes)
ends=([h1]=yes [h2]=no [h3]=no)
start_sims
run_play
stop_sims
check_case 1 true '[["h1"]]' '["h1", "h2", "h3"]' \
  h1 update-failed true incomplete  h2 not-started false nothing  h3 not-started false nothing
grep -q 'the play stops here: 1 of 1 hosts of this batch failed' "$work/$verup_case.play.out" || fail "the summary does not say that the play stops"
grep -Eq '^h1 +: .*failed=1' "$work/$verup_case.play.out" || fail "the play recap does not show h1 failed"
! grep -Eq '^h[23] +:' "$work/$verup_case.play.out" || fail "the play recap shows h2 or h3"
ok "play status $play_rc, h1 update-failed, no connection to h2 and h3, their ta-sim received nothing; retry list h1 h2 h3"

# ---- a host of a later batch fails ----------------------------------------------------------------
verup_case=later-fails
sim_opts=([h1]="" [h2]="--fault loaderr" [h3]=""); fresh=([h1]=yes [h2]=yes [h3]=yes)
ends=([h1]=yes [h2]=yes [h3]=no)
start_sims
run_play
stop_sims
check_case 1 true '[["h1"], ["h2"]]' '["h2", "h3"]' \
  h1 done false complete  h2 update-failed true incomplete  h3 not-started false nothing
grep -Eq '^h1 +: ok=[0-9]+ +changed=1 +unreachable=0 +failed=0' "$work/$verup_case.play.out" || fail "the play recap does not show h1 changed"
grep -Eq "\"h1 +$work/h1/port +done +status 0 +2.10 -> 2.11  [0-9]+[.][0-9]s  $work/h1/data/" "$work/$verup_case.play.out" ||
  fail "the summary does not show h1 done with its versions, duration and backup"
grep -qF '"the play stops here: 1 of 1 hosts of this batch failed (ta_max_fail_percentage 0.0); not started: h3"' \
  "$work/$verup_case.play.out" || fail "the summary does not say that the play stops before h3"
ok "play status $play_rc, h1 done 2.10 -> 2.11, h2 update-failed, h3 not started and untouched; retry list h2 h3"

# ---- a rerun on current adapters ------------------------------------------------------------------
# h1 as the case before left it (updated); h2 and h3 start anew with the image's version.
verup_case=current
sim_opts=([h1]="" [h2]="--version 2.11" [h3]="--version 2.11"); fresh=([h1]=no [h2]=yes [h3]=yes)
ends=([h1]=no [h2]=no [h3]=no)
start_sims
run_play
stop_sims
check_case 0 false '[["h1"], ["h2"], ["h3"]]' '[]' \
  h1 already-current false current  h2 already-current false current  h3 already-current false current
[ ! -s "$retry" ] || fail "the retry list is not empty"
ok "play status 0, every host already-current, recap changed=0 for each, no loader entered, retry list empty"

# ---- batches and threshold as variables: a failure under the threshold does not stop the play ------
# Batches of two, then one; half of a batch may fail (1 of 2 is not more than 50 %).
verup_case=threshold
sim_opts=([h1]="--fault loaderr" [h2]="--version 2.11" [h3]="--version 2.11"); fresh=([h1]=yes [h2]=yes [h3]=yes)
ends=([h1]=yes [h2]=no [h3]=no)
start_sims
run_play -e '{"ta_serial": [2, 1], "ta_max_fail_percentage": 50}'
stop_sims
check_case 1 false '[["h1", "h2"], ["h3"]]' '["h1"]' \
  h1 update-failed true incomplete  h2 already-current false current  h3 already-current false current
[ "$(field .max_fail_percentage)" = 50.0 ] || fail "the report's threshold is $(field .max_fail_percentage)"
[ "$(field .serial)" = '[2, 1]' ] || fail "the report's batches setting is $(field .serial)"
! grep -q 'the play stops here' "$work/$verup_case.play.out" || fail "the summary says that the play stops"
ok "ta_serial [2, 1], ta_max_fail_percentage 50: h1 failed in the first batch of two, h3 still run; retry list h1"

# ---- the retry list given back, one host not reachable --------------------------------------------
later_retry="$work/later-fails.retry"
verup_case=retry
kill "${sshd_pid[h3]}"
wait "${sshd_pid[h3]}" || true
sim_opts=([h1]="" [h2]="--version 2.11" [h3]="--version 2.11"); fresh=([h1]=no [h2]=yes [h3]=yes)
ends=([h1]=no [h2]=no [h3]=no)
start_sims
run_play --limit "@$later_retry"
stop_sims
[ "$(python3 -c 'import json, sys; print(json.dumps([h["host"] for h in json.load(open(sys.argv[1]))["hosts"]]))' "$report")" = '["h2", "h3"]' ] ||
  fail "the report's hosts are not those of the retry list"
[ "$(( $(grep -c 'Connection from' "$work/h1/sshd.log" || true) - ${connections_before[h1]} ))" -eq 0 ] || fail "h1 was connected to"
! grep -q ' < ' "$work/h1/retry.sim.log" || fail "h1's ta-sim received something"
check_case 1 false '[["h2"], ["h3"]]' '["h3"]' \
  h2 already-current false current  h3 unreachable true unreachable
grep -Eq '^h3 +: .*failed=1' "$work/$verup_case.play.out" || fail "the play recap does not show h3 failed"
grep -q 'h3 (.*): unreachable, exit status -1: .*Connection refused' "$work/$verup_case.play.out" ||
  fail "the failed task does not say that h3 was not reached"
ok "--limit @$(basename "$later_retry"): only h2 and h3 in the play, h2 already-current, h3 unreachable and in the retry list"
