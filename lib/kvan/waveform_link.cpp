/*
 * Hands a waveform file's path to the viewer program over a local pipe, starting that program when
 * nothing listens, and routes error texts through a replaceable hook. Send encodes the path as
 * UTF-8 with a terminating zero byte and maps the pipe's result to three outcomes. OpenInViewer
 * uses these outcomes to choose between returning, retrying a program that is already there, or
 * starting the program and then retrying. Messages go to the hook given to SetMessageHook, or to
 * qWarning when no hook is set.
 */
#include "kvan/waveform_link.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

#include "os/local_pipe.h"
#include "os/time.h"

namespace pcprocessing {

const char kBrisolentPipeName[] = "BrisolentPipe";

const char WaveformLink::kMessageTitle[] = "Error";
const char WaveformLink::kLaunchFailedText[] = "Could not Launch Brisolent.  Please launch manually.";
const char WaveformLink::kPathTooLongText[] =
    "The waveform file's path is too long to hand to Brisolent.  Please open the file manually.";

namespace {

std::mutex g_hookMutex;
MessageHook g_hook;

}  // namespace

// The hook is replaced under g_hookMutex, so ShowMessage on another thread never sees it half
// assigned.
void SetMessageHook(MessageHook hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

void ShowMessage(const QString& title, const QString& text) {
    // The hook is copied under the lock and called outside it, so a hook that shows a dialog, or
    // one that calls SetMessageHook, does not block the other threads or deadlock.
    MessageHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        hook(title, text);
    else
        qWarning("%s: %s", qUtf8Printable(title), qUtf8Printable(text));
}

WaveformLink::WaveformLink(QObject* parent) : QObject(parent) {}

QString WaveformLink::ProgramPath() const {
    if (!m_program.isEmpty())
        return m_program;
    // When no program is set, the default is the binary beside the running executable.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/brisolent");
}

WaveformLink::Sent WaveformLink::Send(const QString& path) {
    QByteArray request = path.toUtf8();
    // A path beyond kMaxPathBytes is never sent. OpenInViewer checks the same bound first, so
    // there this case does not arise.
    if (request.size() > kMaxPathBytes)
        return Sent::kNoServer;
    // The receiver gets the path followed by a zero byte, and that byte is included in the size
    // sent.
    request.append('\0');
    switch (os::SendPipeMessage(kBrisolentPipeName, request.constData(), size_t(request.size()))) {
        case os::PipeSendResult::kSent:
            return Sent::kYes;
        case os::PipeSendResult::kNoServer:
            return Sent::kNoServer;
        default:
            // Busy, or a write that failed after the connection was made: a capture program may
            // well be there.
            return Sent::kTryAgain;
    }
}

bool WaveformLink::SendPath(const QString& path) {
    return Send(path) == Sent::kYes;
}

// Makes up to kRetries attempts and waits before each one, including the first, because the
// caller's own Send has just failed. m_wait, when set, replaces the sleep.
bool WaveformLink::Retry(const QString& path) {
    for (int i = 0; i < kRetries; ++i) {
        if (m_wait)
            m_wait(kRetryDelayMs);
        else
            os::Sleep(kRetryDelayMs);
        if (Send(path) == Sent::kYes)
            return true;
    }
    return false;
}

void WaveformLink::OpenInViewer(const QString& path) {
    // The length is checked before anything is sent or started, so the user is told why nothing
    // opens.
    if (path.toUtf8().size() > kMaxPathBytes) {
        ShowMessage(QString::fromUtf8(kMessageTitle), QString::fromUtf8(kPathTooLongText));
        return;
    }
    const Sent sent = Send(path);
    if (sent == Sent::kYes)
        return;
    if (sent == Sent::kTryAgain) {
        // A capture program is there (serving someone else, or it did not take the path just
        // now): wait for it, start no other.
        Retry(path);
        return;
    }
    // A new program is started, with no arguments, only when nothing listens on the pipe; the path
    // then follows over the pipe once the program is up.
    if (!QProcess::startDetached(ProgramPath(), QStringList())) {
        ShowMessage(QString::fromUtf8(kMessageTitle), QString::fromUtf8(kLaunchFailedText));
        return;
    }
    Retry(path);
}

}  // namespace pcprocessing
