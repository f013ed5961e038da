/*
 * ParseStartOptions reads the command line into StartOptions. ScheduleScreenshot uses those
 * options to grab the main form's widget after a delay, save it as PNG and, if asked, close the
 * form.
 */
#include "shared_forms.h"

#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

#include "device/errors.h"
#include "vcl/vcl.h"

namespace forms11 {

void ShowErrorBox(const KyException& e) {
    vcl::Application->MessageBox(vcl::ToUnicode(e.What()), QStringLiteral("Error"), vcl::MB_OKCANCEL);
}

StartOptions ParseStartOptions(int argc, char** argv) {
    StartOptions options;
    for (int i = 1; i < argc; ++i) {
        // A --screenshot with no file after it is ignored, and a later one replaces an earlier
        // path.
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            options.screenshot = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--quit") == 0)
            options.quitAfterScreenshot = true;
    }
    return options;
}

void ScheduleScreenshot(vcl::TForm* mainForm, const StartOptions& options, const char* program) {
    if (options.screenshot.isEmpty())
        return;
    // The one-second delay lets the window show and lay out first; options is captured by value so
    // the timer keeps its own copy.
    QTimer::singleShot(1000, mainForm->Peer(), [mainForm, options, program] {
        const QByteArray path = options.screenshot.toLocal8Bit();
        if (mainForm->Peer()->grab().save(options.screenshot, "PNG"))
            std::printf("screenshot: %s\n", path.constData());
        else
            std::fprintf(stderr, "%s: could not save the screenshot to %s\n", program, path.constData());
        // Flushed so the message is written out before a --quit close.
        std::fflush(stdout);
        if (options.quitAfterScreenshot)
            mainForm->Close();
    });
}

}  // namespace forms11
