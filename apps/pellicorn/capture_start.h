// The forms the capture program 1.1 makes at start-up, for its main() and for the tests that
// start it the same way.
#pragma once

namespace pellicorn {

// Sets the shared forms to the capture program and makes every form of the start-up in its
// order, the capture window first. Throws what a form's construction throws.
void CreateForms();

}  // namespace pellicorn
