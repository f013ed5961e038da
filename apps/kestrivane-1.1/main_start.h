// The forms the main program 1.1 makes at start-up, for its main() and for the tests that start it
// the same way.
#pragma once

namespace kyapp {
class TerminationWatch;
}

namespace kestrivane11 {

// Sets the shared forms to the main program and makes every form of the start-up in its order,
// the main form first. Throws what a form's construction throws.
void CreateForms();

// The watch's signal (SIGTERM, SIGINT, SIGHUP) ends the program as the main window's close does,
// without questions (TSDIAppForm::EndOnSignal). After CreateForms.
void EndOnSignals(kyapp::TerminationWatch& watch);

}  // namespace kestrivane11
