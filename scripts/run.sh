#!/usr/bin/env bash
# Installs what is missing, builds Tavrel and starts it.
#   scripts/run.sh                   the real programming board
#   scripts/run.sh --demo QSFP       the simulated board with a sample module (SFP, XFP, QSFP, QSFP-DD)
#   scripts/run.sh --board sim:FILE  the simulated board of tavrel-cli --board sim:FILE
# As root it also installs the configuration file and the board's udev rule;
# as an ordinary user it says what root would have to run and goes on.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $EUID -eq 0 ]]; then
  bash scripts/install-deps.sh
elif ! deps=$(bash scripts/install-deps.sh 2>&1); then
  # Only root may install packages: name them and how to get them.
  echo "Packages are missing (${deps%%$'\n'*}). As root, run:" >&2
  echo "  sudo bash $PWD/scripts/install-deps.sh" >&2
  exit 1
fi
# Only the two programs: the tests and benchmarks are the test command's.
bash scripts/build.sh build/release RelWithDebInfo -- tavrel tavrel-cli

# The configuration file is installed once; an administrator's edits survive
# later runs. The program itself only ever reads it; root may edit it.
if [[ ! -e /etc/tavrel/tavrel.conf ]]; then
  if [[ $EUID -eq 0 ]]; then
    install -D -m 0644 config/tavrel.conf /etc/tavrel/tavrel.conf
  else
    echo "Note: /etc/tavrel/tavrel.conf is not installed, so Tavrel runs with its neutral values"
    echo "(module password 00 00 00 00, the fixed SaveTime pause, each user's own record)."
    echo "To install the repository's configuration, as root run:"
    echo "  sudo install -D -m 0644 $PWD/config/tavrel.conf /etc/tavrel/tavrel.conf"
  fi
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
elif [[ $EUID -ne 0 ]] && ! cmp -s packaging/70-tavrel.rules /etc/udev/rules.d/70-tavrel.rules &&
  ! cmp -s packaging/70-tavrel.rules /usr/lib/udev/rules.d/70-tavrel.rules; then
  echo "Note: the board's udev rule is not installed; without it only root may open the board."
  echo "As root run: sudo install -D -m 0644 $PWD/packaging/70-tavrel.rules /etc/udev/rules.d/"
fi

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec build/release/tavrel "$@"
fi

# No display (a console, or SSH without X11 forwarding): the window runs on
# a virtual X display of its own, and the operator is told where it is and
# how to see it, instead of a prompt that seems to hang.
display=""
for number in $(seq 99 199); do
  if [[ ! -e /tmp/.X$number-lock && ! -e /tmp/.X11-unix/X$number ]]; then
    display=":$number"
    break
  fi
done
if [[ -z $display ]]; then
  echo "No display found, and no free virtual display number (:99 to :199)." >&2
  exit 1
fi
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [[ -e /tmp/.X11-unix/X${display#:} ]] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "The virtual display $display did not start." >&2; exit 1; }
  sleep 0.1
done

cat <<EOF
No display found (DISPLAY and WAYLAND_DISPLAY are unset${SSH_CONNECTION:+: this is an SSH session without X11 forwarding}).
Tavrel now runs on the virtual X display $display (Xvfb, pid $xvfb), which no screen shows:
  - to see the window, end this (Ctrl+C) and start it from a desktop session, or over
    SSH with X11 forwarding: ssh -X $(id -un)@$(hostname) 'bash $PWD/scripts/run.sh $*';
  - pictures of the window without any display: $PWD/build/release/tavrel --screenshot DIR
    (the demo module, after "读A0"), then look at DIR/main-window.png;
  - the same commands without a window: $PWD/build/release/tavrel-cli --help.
Ctrl+C ends Tavrel and the virtual display.
EOF
DISPLAY="$display" build/release/tavrel "$@"
