// The capture-file hand-off: shows an event's waveform file in the capture program (Brisolent)
// by sending its path over the pipe the capture program serves, starting the program first when
// nobody serves the pipe.
//
// A request is the path in UTF-8 followed by one NUL, at most 256 bytes in all, one per
// connection (os/local_pipe.h). Runs on the GUI thread; the retries block it for up to 2 s.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace pcprocessing {

// The pipe the capture program serves.
extern const char kBrisolentPipeName[];  // "BrisolentPipe"

// How the library shows its one message (a title and a text, like an OK-only message box with
// no icon). The main program sets a hook that shows a message box; without one the message goes
// to the warning output. Set it on the GUI thread before the first message; null restores the
// default.
using MessageHook = std::function<void(const QString& title, const QString& text)>;
void SetMessageHook(MessageHook hook);
void ShowMessage(const QString& title, const QString& text);

class WaveformLink : public QObject {
    Q_OBJECT

public:
    static const char kMessageTitle[];      // "Error"
    static const char kLaunchFailedText[];  // "Could not Launch Brisolent.  Please launch manually."
    static const char kPathTooLongText[];   // a path that does not fit one request
    static constexpr int kRetries = 20;
    static constexpr int kRetryDelayMs = 100;
    // The longest path a request holds: 255 bytes of UTF-8 and its NUL.
    static constexpr int kMaxPathBytes = 255;

    explicit WaveformLink(QObject* parent = nullptr);

    // Sends the path (UTF-8 and one NUL) to the capture program. False when no capture program
    // takes it now (nobody serves the pipe, the server is busy) or the path is too long.
    bool SendPath(const QString& path);

    // Shows the file in the capture program: sends the path; when nobody serves the pipe, starts
    // the capture program from this program's own folder and tries again every 100 ms, 20 times.
    // A busy server, or a hand-over that failed otherwise (a write after the connection was made),
    // is tried again the same way, never a second program started. A path that
    // does not fit a request, and a capture program that cannot be started, are told through the
    // message hook; a program that starts but does not take the path in time is given up
    // silently.
    void OpenInViewer(const QString& path);

    // The capture program: by default "brisolent" in the folder of the running program.
    QString ProgramPath() const;
    void SetProgramPath(const QString& program) { m_program = program; }
    // The pause between retries (by default a sleep of that many milliseconds); tests replace it
    // to see each retry.
    void SetRetryWait(std::function<void(int milliseconds)> wait) { m_wait = std::move(wait); }

private:
    enum class Sent { kYes, kNoServer, kTryAgain };
    Sent Send(const QString& path);
    bool Retry(const QString& path);

    QString m_program;
    std::function<void(int)> m_wait;
};

}  // namespace pcprocessing
