// A program's export to a file on a disk against a plain write (file_io.h, with the same syncs and
// the same start of the disk on each piece) of the bytes the file must hold, in turns (interleaved.h), each
// to a new file in a DiskFolder. Before the first timed run one export is checked against those bytes, so
// that a figure is never taken of an export that wrote something else. For the capture programs' CSV figures:
//
//   ExportToDisk& Csv() { static ExportToDisk csv(4, ".csv", ExportCsv, CsvReference); return csv; }
//   void BM_CsvExportDisk(benchmark::State& state) { Csv().ReportExport(state); }
//   void BM_CsvPlainWriteDisk(benchmark::State& state) { Csv().ReportPlainWrite(state); }
//
// Both with ->UseManualTime()->Iterations(rounds).
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "file_io.h"
#include "interleaved.h"

namespace kybench {

class ExportToDisk {
public:
    // Writes the export to path; an empty text when it did, else what went wrong.
    using Export = std::function<std::string(const std::string& path)>;
    // The bytes a good export writes.
    using Bytes = std::function<const std::string&()>;

    // The files are export<extension> and plain<extension>.
    ExportToDisk(int rounds, const std::string& extension, Export exportTo, Bytes reference)
        : m_exported(m_folder.File("export" + extension)),
          m_plain(m_folder.File("plain" + extension)),
          m_export(std::move(exportTo)),
          m_reference(std::move(reference)),
          m_runs(
              rounds, [this] { return m_export(m_exported); },
              [this] {
                  const std::string& bytes = m_reference();
                  // The exports start the disk on each piece as they write it: so does the plain
                  // write, so that the ratio sets the export against what the disk allows.
                  return WriteSynced(m_plain, bytes.data(), bytes.size(), true)
                             ? std::string()
                             : std::string("plain write failed");
              },
              [this] {
                  unlink(m_exported.c_str());
                  unlink(m_plain.c_str());
              }) {}

    void ReportExport(benchmark::State& state) {
        if (!m_checked) {
            m_checked = true;
            m_check = m_export(m_exported);
            if (m_check.empty() && !FileHolds(m_exported, m_reference()))
                m_check = "the exported file differs from the bytes written plainly";
        }
        if (!m_check.empty()) {
            state.SkipWithError(m_check.c_str());
            return;
        }
        Report(state, 0);
    }

    void ReportPlainWrite(benchmark::State& state) { Report(state, 1); }

private:
    void Report(benchmark::State& state, int way) {
        m_runs.Report(state, way);
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m_reference().size()));
    }

    DiskFolder m_folder;
    std::string m_exported;
    std::string m_plain;
    Export m_export;
    Bytes m_reference;
    Interleaved m_runs;
    std::string m_check;
    bool m_checked = false;
};

}  // namespace kybench
