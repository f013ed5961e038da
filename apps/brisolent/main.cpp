// brisolent: the capture program 2.0.
//
//   brisolent [--screenshot FILE [--quit]]
//
// The main program starts it from its own folder (with no arguments) and hands it capture files
// over the pipe. --screenshot saves a picture of the main window once it is shown and laid out (for
// machines without a display, where the program runs under a virtual one); --quit then ends the
// program.
#include <QApplication>

#include "appcommon/screenshot.h"
#include "appcommon/termination.h"
#include "main_window.h"
#include "screen_fit.h"

int main(int argc, char** argv) {
    const kyapp::ScreenshotRequest screenshot = kyapp::ParseScreenshotRequest(argc, argv);
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    brisolent::MainWindow window;
    brisolent::FitToScreen(&window);
    window.show();
    // SIGTERM, SIGINT and SIGHUP end the program as its close does, without questions.
    kyapp::TerminationWatch watch;
    brisolent::EndOnTerminationSignals(&watch, &window);
    kyapp::ScheduleScreenshot(&window, screenshot, "brisolent");
    return app.exec();
}
