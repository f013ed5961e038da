#include "kvan/pc_processing.h"

#include <QFileInfo>
#include <QMetaType>

#include <cerrno>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

#include "device/errors.h"
#include "device/text.h"
#include "kvan/atomic_file.h"
#include "kvan/kvan.h"
#include "kvan/pc_capture.h"
#include "kvan/test_data_file.h"
#include "kvan/waveform_link.h"
#include "os/error.h"
#include "os/paths.h"

namespace pcprocessing {

const char Processing::kNoTestDirectoryText[] = "Please load test directory prior to starting test";
const char Processing::kFolderErrorFormat[] = "Could not create results folder '%s'";
const char Processing::kWaveformTitle[] = "Waveform";
const char Processing::kWaveformQueuedText[] =
    "The waveform file of this event is still being saved.  Please try again in a moment.";
const char Processing::kWaveformSkippedText[] =
    "The waveform file of this event was not saved: the disk could not keep up with the events.";
const char Processing::kWaveformFailedText[] = "The waveform file of this event could not be written.";
const char Processing::kWaveformMissingText[] =
    "The waveform file of this event is not in the test's folder:";
namespace {

// Follows what a save of the running test holds when its file is in place but its folder could
// not be flushed.
const char kNotConfirmedText[] = "The system could not confirm it is stored: it may not survive a power cut.";

// What a file holds that holds every record of a test of one record or more.
std::string AllRecords(uint32_t records) {
    return records == 1 ? "the test's only record" : FormatString("all %u records of the test", records);
}

// Makes <root>/KvanTest_<local date and time>, with "_2", "_3" ... when a folder of that name is
// there already; the root and its missing parents are made too. Returns the folder.
std::string MakeResultsFolder(const std::string& root) {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char name[64];
    strftime(name, sizeof name, "/KvanTest_%m-%d-%Y_%H-%M-%S", &local);
    const std::string base = root + name;
    if (!os::MakeDirs(root))
        ThrowSystemError(FormatString(Processing::kFolderErrorFormat, base.c_str()));
    for (int k = 1; k <= 1000; ++k) {
        const std::string folder = k == 1 ? base : base + "_" + std::to_string(k);
        if (mkdir(folder.c_str(), 0777) == 0)
            return folder;
        if (errno != EEXIST) {
            os::SetLastErrorFromErrno(errno);
            ThrowSystemError(FormatString(Processing::kFolderErrorFormat, folder.c_str()));
        }
    }
    os::SetLastError(os::kErrorAlreadyExists);
    ThrowSystemError(FormatString(Processing::kFolderErrorFormat, base.c_str()));
}

}  // namespace

Processing::Processing(Kvan* facade, QObject* parent, CaptureFileSync* sync, size_t maxPendingBlocks)
    : QObject(parent),
      KyThread(-1),
      m_facade(facade),
      m_detector(*facade->GetData(), this, &m_queue.Pool(), sync, maxPendingBlocks) {
    qRegisterMetaType<TestStatus*>("TestStatus*");
    m_waveformLink = std::make_unique<WaveformLink>();
    m_capture = std::make_unique<Capture>(facade);
    m_capture->SetQueue(&m_queue);
    // Told on the streaming thread, before its stop ladder: the test ends at once.
    connect(m_capture.get(), &Capture::StreamingFailed, this, &Processing::OnStreamingFailed,
            Qt::DirectConnection);
    KyThread::Start();
}

Processing::~Processing() {
    EndStream();
    m_running = false;
    m_capture->Stop();
    Join(os::kInfinite);  // a test in progress is finished and saved first
    m_saver.End();        // also of a test the thread never began
    m_capture.reset();    // ends the streaming run and its thread
    std::lock_guard<std::mutex> lock(m_folderMutex);
    ReleaseTestFolder();
}

void Processing::StartTest() {
    if (m_processing)
        return;
    const std::string& root = m_facade->GetTestDirectory();
    if (root.empty())
        throw KyException("%s", kNoTestDirectoryText);
    // The last test must be saved before its log and status are replaced.
    WaitIdle(os::kInfinite);
    const std::string folder = MakeResultsFolder(root);
    {
        std::lock_guard<std::mutex> lock(m_folderMutex);
        m_resultsFolder = folder;
        m_testDirectory = root;
        // Held until the test's results are saved, so that no other program's start takes its
        // files in progress for leftovers.
        ReleaseTestFolder();
        m_folderLock = LockTestFolder(folder);
        m_ownFolder = folder;
    }
    // The log and the status change here, on the GUI thread, where the pages read them.
    m_detector.PrepareTest(static_cast<uint32_t>(time(nullptr)));
    // The test's results.tst is saved as it runs, from its empty log on; its configuration and
    // descriptions as they are now.
    const KvanData& data = *m_facade->GetData();
    m_saver.Begin(folder + "/results.tst", data.mt303, data.mt302.Image(), data.mt304.Image(),
                  data.mt305.Image());
    m_resultsSaved = false;
    m_idle.Reset();
    ++m_testNumber;
    m_streaming = false;
    m_processing = true;
    // The pages show the new test from its start, not the test held before it: its first status
    // (running, its start time, nothing counted) goes out here, before the processing thread
    // wakes and writes the next.
    EmitStatus(data.mt302.Image());
    m_start.Set();
}

void Processing::StopTest() {
    // The flag first: a test still starting asks it as it starts the streaming run, so the stop
    // is seen there or by the run (Capture::StartUnless).
    EndStream();
    m_capture->Stop();
}

bool Processing::EndStream() {
    std::lock_guard<std::mutex> lock(m_stopMutex);
    if (!m_processing)
        return false;
    // Before the flag: once the processing thread sees the test stopped, the queue holds the
    // test's last blocks. (Until the test's queue is cleared for it, its streaming run does not
    // begin.)
    if (m_streaming)
        m_queue.MarkEnd();
    m_processing = false;
    return true;
}

uint64_t Processing::BlocksPending() const {
    return IsIdle() ? 0 : m_queue.Size();
}

QString Processing::ResultsFolder() const {
    std::lock_guard<std::mutex> lock(m_folderMutex);
    return QString::fromStdString(m_resultsFolder);
}

void Processing::SetResultsFolder(const QString& folder) {
    if (m_processing)
        return;
    std::lock_guard<std::mutex> lock(m_folderMutex);
    m_resultsFolder = folder.toStdString();
}

WaveformFileState Processing::WaveformFile(int record) const {
    return record < 0 ? WaveformFileState::kNone : m_detector.FileState(uint32_t(record) + 1);
}

void Processing::OpenEventWaveform(int record) {
    const cMT303& log = m_facade->GetData()->mt303;
    if (record < 0 || uint32_t(record) >= log.GetCount())
        return;
    if (log.Record(uint32_t(record)).type != kRecordCurrentEvent)
        return;
    QString folder;
    bool own;
    {
        std::lock_guard<std::mutex> lock(m_folderMutex);
        folder = QString::fromStdString(m_resultsFolder);
        own = !m_ownFolder.empty() && m_resultsFolder == m_ownFolder;
    }
    // The engine knows the files of its own last test: one not on disk (yet) is not handed over,
    // for the capture program would only find it missing.
    const char* why = nullptr;
    switch (own ? WaveformFile(record) : WaveformFileState::kNone) {
        case WaveformFileState::kQueued:
            why = kWaveformQueuedText;
            break;
        case WaveformFileState::kSkipped:
            why = kWaveformSkippedText;
            break;
        case WaveformFileState::kFailed:
            why = kWaveformFailedText;
            break;
        default:
            break;
    }
    if (why) {
        ShowMessage(QString::fromUtf8(kWaveformTitle), QString::fromUtf8(why));
        return;
    }
    const QString path =
        folder + QStringLiteral("/waveform") + QString::number(record + 1) + QStringLiteral(".cap");
    // A file that is not there (left out or lost in a test loaded from its results.tst, moved,
    // deleted) is said so here: the capture program would only call it an invalid capture file.
    if (!QFileInfo(path).isFile()) {
        ShowMessage(QString::fromUtf8(kWaveformTitle),
                    QString::fromUtf8(kWaveformMissingText) + QLatin1Char('\n') + path);
        return;
    }
    m_waveformLink->OpenInViewer(path);
}

void Processing::Run() {
    // A raised priority has no effect on this platform; the thread runs at normal priority.
    while (m_running) {
        if (m_start.Wait(100) == os::WaitResult::Timeout)
            continue;
        const uint32_t test = m_testNumber;
        try {
            if (BeginTest(test)) {
                // Until the stop, and then on until every block received before it is processed
                // (the queue holds them, and no others), also when the stream failed or the
                // engine goes.
                while (m_testNumber == test) {
                    if (!m_processing && m_queue.Size() == 0)
                        break;
                    std::unique_ptr<SampleBlock> block = m_queue.Pop(100);
                    if (block)
                        m_queue.GiveBack(m_detector.ProcessBlock(std::move(block)));
                }
            }
        } catch (const std::exception& e) {
            // Out of memory, in all likelihood: the test ends here and keeps what it has.
            m_capture->Stop();
            OnStreamingFailed(QString::fromUtf8(e.what()));
        }
        FinishTest();
        if (!m_processing)
            m_idle.Set();
    }
    m_idle.Set();
}

bool Processing::BeginTest(uint32_t test) {
    std::string testDirectory;
    {
        std::lock_guard<std::mutex> lock(m_folderMutex);
        m_testFolder = m_resultsFolder;
        testDirectory = m_testDirectory;
    }
    // The streaming run of the last test must be over before this one's blocks flow: it alone
    // uses the link until then, and its blocks are not this test's.
    while (!m_processing || !m_capture->WaitIdle(100)) {
        if (!m_running || !m_processing) {
            m_detector.BeginTest(m_testFolder);  // stopped before it began: an empty test
            return false;
        }
    }
    m_queue.Clear();
    m_queue.ResetMaxSize();
    m_streaming = true;  // from now on the queue's blocks are this test's
    m_capture->CheckLink();
    m_detector.BeginTest(m_testFolder);
    // A stop during the link check (or a new start after it) ends this test before it streams.
    const bool streaming =
        m_capture->StartUnless([&] { return !m_processing || !m_running || m_testNumber != test; });
    // What a test killed in the middle of saving its files (its waveform files, a results.tst
    // being replaced) left of them goes here, off the GUI thread (hundreds of files take seconds
    // on a slow disk), while the first blocks of the stream wait in the queue.
    RemoveInterruptedTestFiles(testDirectory);
    return streaming;
}

void Processing::ReleaseTestFolder() {
    if (m_folderLock >= 0)
        close(m_folderLock);
    m_folderLock = -1;
}

void Processing::FinishTest() {
    struct Release {
        Processing* p;
        ~Release() {
            std::lock_guard<std::mutex> lock(p->m_folderMutex);
            p->ReleaseTestFolder();
        }
    } release{this};
    // From the wait for a save of the running test in progress until the test's own is done.
    m_savingResults = true;
    // No save of the running test comes after this one.
    m_saver.End();
    // The records first: results.tst is saved as soon as every block received is processed, so
    // that a kill while the waveform files are still being saved (minutes on a slow disk) loses
    // no record. It says nothing of the files: an event's record is the same whether its file
    // was saved, left out, or lost to the kill.
    std::string failure;
    bool inPlace = false;  // the save's file is at the path, though it failed
    try {
        m_detector.EndTest();
        if (!m_testFolder.empty()) {
            ::SaveTestData(*m_facade->GetData(), m_testFolder + "/results.tst", m_facade->GetVersion(),
                           m_saver.TestSync());
            m_resultsSaved = true;
        }
    } catch (const KyEFolderNotFlushed& e) {
        // Not confirmed stored: the records still count as held by the facade alone.
        failure = e.What();
        inPlace = true;
    } catch (const KyException& e) {
        failure = e.What();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    m_savingResults = false;
    if (!failure.empty() && m_running) {
        if (failure.back() != '.')
            failure += '.';
        const std::string onDisk =
            ResultsOnDiskText(inPlace, m_saver.GetFigures(), m_facade->GetData()->mt303.GetCount());
        emit TestError(QString::fromStdString(failure + "  " + onDisk));
    }
    // Then the files: the test folder stays held until they are in place.
    m_detector.FlushWaveforms();
}

std::string Processing::ResultsOnDiskText(bool finalInPlace, const ResultsSaver::Figures& runningSaves,
                                          uint32_t records) {
    // The failure before this text said that the system could not confirm the file is stored.
    if (finalInPlace) {
        const std::string held = records == 0 ? "the test's status at the end (the test has no records)"
                                              : AllRecords(records) + " and its status at the end";
        return "The file in place holds " + held + ", but it may not survive a power cut.";
    }
    // The save failed before its file took the path: the last running save's file is there.
    if (runningSaves.saves == 0) {
        if (records == 0)
            return "The file is not on disk: the test's status was not saved (the test has no records).";
        if (records == 1)
            return "The file is not on disk: the test's only record was not saved.";
        return FormatString("The file is not on disk: none of the test's %u records were saved.", records);
    }
    const uint32_t saved = runningSaves.records;
    std::string text = runningSaves.unconfirmed ? "The file in place" : "The file on disk";
    text += " was saved while the test ran: it ";
    if (saved < records) {
        if (records == 1)
            text += "lacks the test's only record.";
        else if (saved == 0)
            text += FormatString("holds none of the test's %u records.", records);
        else if (records - saved == 1)
            text += FormatString("holds %u of the test's %u records and lacks the last one.", saved, records);
        else
            text += FormatString("holds %u of the test's %u records and lacks the last %u.", saved, records,
                                 records - saved);
    } else if (records == 0)
        text += "lacks only the test's status at the end (the test has no records).";
    else
        text += "holds " + AllRecords(records) + ", but not its status at the end.";
    if (runningSaves.unconfirmed)
        text += std::string("  ") + kNotConfirmedText;
    return text;
}

void Processing::OnStreamingFailed(const QString& text) {
    if (!EndStream())
        return;
    if (m_running)
        emit TestError(text);
}

void Processing::OnRecordAppended() {
    if (m_running)
        emit UpdateEvents();
}

void Processing::OnStatus(const TestStatus& status) {
    // As the status table holds it now (with the PC Processing mark), with the records it counts:
    // those appended until now (a summary record of this second comes after it).
    const KvanData& data = *m_facade->GetData();
    m_saver.Publish(data.mt302.Image(), data.mt303.GetCount());
    EmitStatus(status);
}

void Processing::EmitStatus(const TestStatus& status) {
    // The receiver deletes what it gets: without one nothing is made.
    if (m_running && receivers(SIGNAL(UpdateStatus(TestStatus*))) > 0)
        emit UpdateStatus(new TestStatus(status));
}

}  // namespace pcprocessing
