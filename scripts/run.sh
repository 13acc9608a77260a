#!/usr/bin/env bash
# Installs what is missing, builds Tavrel and starts it.
#   scripts/run.sh              the real programming board
#   scripts/run.sh --demo QSFP  the simulated board with a sample module (SFP, XFP or QSFP)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Only the two programs: the tests and benchmarks are the test command's.
bash scripts/build.sh build/release RelWithDebInfo -- tavrel tavrel-cli

# The configuration file is installed once; an administrator's edits survive
# later runs. The program itself only ever reads it; root may edit it.
if [[ ! -e /etc/tavrel/tavrel.conf ]]; then
  install -D -m 0644 config/tavrel.conf /etc/tavrel/tavrel.conf
elif [[ $EUID -eq 0 && $(stat -c %a /etc/tavrel/tavrel.conf) == 444 ]]; then
  # Earlier runs installed it without write permission even for root.
  chmod 0644 /etc/tavrel/tavrel.conf
fi

# The board's udev rule gives the logged-in user access to it, so that the
# programs need no root; applied at once where udev runs.
if [[ $EUID -eq 0 ]] && ! cmp -s packaging/70-tavrel.rules /etc/udev/rules.d/70-tavrel.rules; then
  install -D -m 0644 packaging/70-tavrel.rules /etc/udev/rules.d/70-tavrel.rules
  if command -v udevadm >/dev/null && udevadm control --reload-rules 2>/dev/null; then
    udevadm trigger --subsystem-match=hidraw --action=change 2>/dev/null || true
  fi
fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting Tavrel on a virtual X display (Xvfb)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" build/release/tavrel "$@"
fi
exec build/release/tavrel "$@"
