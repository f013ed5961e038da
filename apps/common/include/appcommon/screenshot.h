// The programs' --screenshot option, for machines without a display (the programs then run under
// a virtual one):
//
//   PROGRAM [--screenshot FILE [--quit]]
//
// saves a picture of the main window once it is shown and laid out, prints "screenshot: FILE",
// and with --quit then closes the window.
#pragma once

#include <QString>

class QWidget;

namespace kyapp {

struct ScreenshotRequest {
    QString file;  // empty: no picture
    bool quit = false;
};

// Reads the options from the program's arguments; other arguments are left alone.
ScreenshotRequest ParseScreenshotRequest(int argc, char** argv);
// Takes the picture a second after the event loop started (nothing when no file was asked for).
// `program` names the program in the error line when the file cannot be written.
void ScheduleScreenshot(QWidget* window, const ScreenshotRequest& request, const char* program);

}  // namespace kyapp
