/*
 * Reads the screenshot options from the command line and, when a file was named, grabs the window
 * one second later, saves it as PNG, reports the result, and closes the window if asked.
 */
#include "appcommon/screenshot.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace kyapp {

ScreenshotRequest ParseScreenshotRequest(int argc, char** argv) {
    ScreenshotRequest request;
    for (int i = 1; i < argc; ++i) {
        // A trailing --screenshot with no file after it is ignored, and a later one replaces an
        // earlier file.
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            request.file = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--quit") == 0)
            request.quit = true;
    }
    return request;
}

void ScheduleScreenshot(QWidget* window, const ScreenshotRequest& request, const char* program) {
    if (request.file.isEmpty())
        return;
    const QString name = QString::fromLocal8Bit(program);
    // With the window as context, the timer is dropped if the window is destroyed first.
    QTimer::singleShot(1000, window, [window, request, name] {
        if (window->grab().save(request.file, "PNG"))
            std::printf("screenshot: %s\n", request.file.toLocal8Bit().constData());
        else
            std::fprintf(stderr, "%s: could not save the screenshot to %s\n", name.toLocal8Bit().constData(),
                         request.file.toLocal8Bit().constData());
        std::fflush(stdout);
        if (request.quit)
            window->close();
    });
}

}  // namespace kyapp
