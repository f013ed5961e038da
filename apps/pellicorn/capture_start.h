// The forms the capture program 1.1 makes at start-up, for its main() and for the tests that
// start it the same way.
#pragma once

namespace kyapp {
class TerminationWatch;
}

namespace pellicorn {

// Sets the shared forms to the capture program and makes every form of the start-up in its
// order, the capture window first. Throws what a form's construction throws.
void CreateForms();

// The signal the watch reports (SIGTERM, SIGINT or SIGHUP) ends the program through the capture
// window's EndOnSignal. After CreateForms.
void EndOnSignals(kyapp::TerminationWatch& watch);

}  // namespace pellicorn
