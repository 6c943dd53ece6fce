# shellcheck shell=bash
# The options both playbook tests take: --work DIR --ta-sim PATH --make-sample PATH --cli PATH
# --playbook FILE (all of them, nothing else). Sourced after tests/support/test-lib.sh with the
# script's "$@"; sets work (absolute: the program takes XDG_DATA_HOME only as an absolute path),
# sim, make_sample, cli (absolute) and playbook, or exits 2 with the usage line.
work='' sim='' make_sample='' cli='' playbook=''
while [ $# -gt 0 ]; do
  case "$1" in
    --work) work=$2; shift 2 ;;
    --ta-sim) sim=$2; shift 2 ;;
    --make-sample) make_sample=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --playbook) playbook=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ -z "$work" ] || [ -z "$sim" ] || [ -z "$make_sample" ] || [ -z "$cli" ] || [ -z "$playbook" ] || [ $# -ne 0 ]; then
  echo "usage: $0 --work DIR --ta-sim PATH --make-sample PATH --cli PATH --playbook FILE" >&2
  exit 2
fi
work=$(realpath -m "$work")
cli=$(realpath "$cli")
