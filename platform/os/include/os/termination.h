// The signals that ask a program to end (SIGTERM from a log-out, a shutdown or `kill`, SIGINT from
// Ctrl+C, SIGHUP when the terminal goes), turned into something a program's event loop can wait
// for: each arrival writes the signal's number to a pipe, which the program reads when it is ready
// to end as its close does. What runs in the handler itself is only that write.
#pragma once

namespace os {

// Catches SIGTERM, SIGINT and SIGHUP from now on and returns the read end of the pipe they write to
// (non-blocking, closed on exec); -1 when no pipe could be made (the signals keep their default
// action then). Once per process: a second call returns the same end.
int CatchTerminationSignals();
// Gives the three signals their default action again and closes the pipe.
void ReleaseTerminationSignals();
// Reads what arrived on the pipe: the first signal's number, 0 when none arrived since the last
// call.
int TakeTerminationSignal(int fd);

}  // namespace os
