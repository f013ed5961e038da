// ky_graph_host: the four capture graphs over a synthetic capture, for looking at them.
//
//   ky_graph_host [--blocks N] [--view START END] [--selection START END] [--cursors A B]
//                 [--pointer X] [--size WIDTH HEIGHT] [--screenshot FILE.png]
//
// Without --screenshot the window stays open. With it, the window is rendered once (use
// QT_QPA_PLATFORM=offscreen on a machine without a display), saved and the program ends.
#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QStringList>

#include <cstdio>

#include "graph/capture_graph.h"
#include "graph/cursors.h"
#include "graph/ky_graph.h"
#include "graph_host.h"

namespace {

bool TakeInts(const QStringList& args, int& i, int n, int* out) {
    if (i + n >= args.size())
        return false;
    for (int k = 0; k < n; ++k) {
        bool ok = false;
        out[k] = args[i + 1 + k].toInt(&ok);
        if (!ok)
            return false;
    }
    i += n;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    int blocks = 2000, view[2] = {-1, -1}, selection[2] = {-1, -1}, cursors[2] = {-1, -1}, pointer = -1;
    int size[2] = {1433, 1004};
    QString screenshot;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        bool ok = true;
        if (a == "--blocks")
            ok = TakeInts(args, i, 1, &blocks) && blocks >= 1 && blocks <= 2000000;
        else if (a == "--view")
            ok = TakeInts(args, i, 2, view);
        else if (a == "--selection")
            ok = TakeInts(args, i, 2, selection);
        else if (a == "--cursors")
            ok = TakeInts(args, i, 2, cursors);
        else if (a == "--pointer")
            ok = TakeInts(args, i, 1, &pointer);
        else if (a == "--size")
            ok = TakeInts(args, i, 2, size);
        else if (a == "--screenshot" && i + 1 < args.size())
            screenshot = args[++i];
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "ky_graph_host: bad argument '%s'\n", qPrintable(a));
            return 2;
        }
    }

    SyntheticCapture capture(blocks);
    GraphHost host(capture);
    host.resize(size[0], size[1]);
    host.show();
    host.ShowCapture();
    app.processEvents();  // lay out and paint once, so that the graphs know their plots
    KyGraph* graph = host.m_selectionGraph;
    const int count = blocks * 1000;
    if (view[0] >= 0 && view[0] < view[1] && view[1] < count)
        graph->SetView(view[0], view[1], true, false);
    if (selection[0] >= 0 && selection[0] <= selection[1]) {
        graph->m_selectionStart = selection[0];
        graph->m_selectionEnd = selection[1];
        graph->SetView(graph->m_viewStart, graph->m_viewEnd, true, true);
    }
    host.m_cursors->m_cursorA->m_index = cursors[0];
    host.m_cursors->m_cursorB->m_index = cursors[1];
    app.processEvents();
    if (pointer >= 0) {
        const QPoint at(pointer, graph->height() / 2);
        QMouseEvent move(QEvent::MouseMove, at, graph->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(graph, &move);
    }
    if (screenshot.isEmpty())
        return app.exec();
    app.processEvents();
    if (!host.grab().save(screenshot)) {
        std::fprintf(stderr, "ky_graph_host: cannot write %s\n", qPrintable(screenshot));
        return 1;
    }
    return 0;
}
