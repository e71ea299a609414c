"""Starting and ending the relay under test, for the Python benchmarks.

A relay left behind by a benchmark that failed or was killed would skew
every later run (thousands of clients' worth of it, for scale.py), so the
relay ends with the script however the script ends."""

import ctypes
import os
import signal
import subprocess

PR_SET_PDEATHSIG = 1  # from <linux/prctl.h>


def start_relay(argv, **popen_args):
    """Starts the relay so that it ends with this script however the script
    ends: the kernel kills it once the script is gone, even when the script
    itself was killed with SIGKILL and its own clean-up never ran."""
    prctl = ctypes.CDLL(None, use_errno=True).prctl  # looked up before the fork
    script = os.getpid()

    def die_with_script():  # in the child, between fork and exec
        if prctl(PR_SET_PDEATHSIG, signal.SIGKILL) != 0:
            os._exit(127)
        if os.getppid() != script:  # the script died before the line above
            os._exit(1)

    return subprocess.Popen(argv, preexec_fn=die_with_script, **popen_args)


def end_relay(relay):
    """Kills the relay unless it has ended already, and reaps it: the way out
    of a run that failed or was interrupted, where only its end matters."""
    if relay.poll() is None:
        relay.kill()
        relay.wait()


def leave_on_signal(signum, frame):
    """For SIGTERM and SIGHUP: ends the script as Ctrl+C does, through its
    finally blocks, instead of at once past them."""
    raise SystemExit(128 + signum)


def leave_on_signals():
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, leave_on_signal)
