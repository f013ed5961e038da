// kestrivane: the main program 2.0.
//
//   kestrivane [--screenshot FILE [--quit]]
//
// --screenshot saves a picture of the main window once it is shown and laid out (for machines
// without a display, where the program runs under a virtual one); --quit then ends the program.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "main_window.h"

int main(int argc, char** argv) {
    QString screenshot;
    bool quitAfterScreenshot = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--quit") == 0) {
            quitAfterScreenshot = true;
        }
    }

    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    kestrivane::MainWindow window;
    window.show();

    if (!screenshot.isEmpty()) {
        QTimer::singleShot(1000, &window, [&window, screenshot, quitAfterScreenshot] {
            if (window.grab().save(screenshot, "PNG"))
                std::printf("screenshot: %s\n", screenshot.toLocal8Bit().constData());
            else
                std::fprintf(stderr, "kestrivane: could not save the screenshot to %s\n",
                             screenshot.toLocal8Bit().constData());
            std::fflush(stdout);
            if (quitAfterScreenshot)
                window.close();
        });
    }
    return app.exec();
}
