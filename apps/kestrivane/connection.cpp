#include "connection.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "app_settings.h"
#include "appcommon/dialogs.h"
#include "device/interface_serial.h"
#include "kvan/kvan.h"
#include "widgets/command_presses.h"

namespace kestrivane {
namespace {

const char kDisconnectedStyle[] = "background-color: #f4c242;";
const char kConnectedStyle[] = "background-color: #3ea51f;";
const char kRemoteStyle[] = "background-color: #99ccff;";
const char kPcStyle[] = "background-color: #ff9999;";

void SetUpStateLabel(QLabel* label, const char* text, const char* style) {
    label->setContentsMargins(0, 0, 0, 0);
    label->setFixedHeight(40);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The side bar is narrower than the mode text in larger desktop fonts: wrap rather than cut.
    label->setWordWrap(true);
    label->setText(QString::fromLatin1(text));
    label->setStyleSheet(QString::fromLatin1(style));
}

void ShowConnectionError(const char* text) {
    kyapp::ShowMessage(QMessageBox::Critical, QStringLiteral("Connection Error"), QString::fromLatin1(text));
}

}  // namespace

Connection::Connection(AppSettings* settings, QWidget* parent)
    : QWidget(parent),
      m_settings(settings),
      m_connectButton(new QPushButton(QStringLiteral("Connect"))),
      m_typeCombo(new QComboBox),
      m_addressCombo(new QComboBox),
      m_outerLayout(new QVBoxLayout),
      m_statusLabel(new QLabel),
      m_modeLabel(new QLabel),
      m_panel(new QWidget) {
    SetUpStateLabel(m_statusLabel, "<b>Disconnected</b>", kDisconnectedStyle);
    SetUpStateLabel(m_modeLabel, "<b>Mode = Remote Processing</b>", kDisconnectedStyle);

    m_typeCombo->addItem(QStringLiteral("USB"));
    m_typeCombo->addItem(QStringLiteral("Serial"));
    m_typeCombo->addItem(QStringLiteral("Socket"));
    m_addressCombo->setEditable(true);

    m_typeCombo->setCurrentIndex(ConnectionTypeIndex(m_settings->GetConnectionType()));
    // What the bar shows when no type is stored (USB) is the type from now on, but nobody chose it:
    // a save keeps what another program stored.
    m_settings->StartWithConnectionType(ConnectionTypeName(m_typeCombo->currentIndex()));
    OnSetConnectionType(m_typeCombo->currentIndex());
    connect(m_typeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Connection::OnSetConnectionType);
    // Connect and Disconnect: a press made before a click's outcome was shown runs nothing.
    m_connectPresses = kywidgets::ConnectCommand(m_connectButton, [this] { OnConnectButtonClicked(); });

    m_connectButton->setStyleSheet(QStringLiteral("margin-left: 25px; margin-right: 25px; padding: 6px;"));
    auto* panelLayout = new QVBoxLayout(m_panel);
    panelLayout->addWidget(new QLabel(QStringLiteral("Connection Type")));
    panelLayout->addWidget(m_typeCombo);
    panelLayout->addWidget(new QLabel(QStringLiteral("Connection")));
    panelLayout->addWidget(m_addressCombo);
    panelLayout->addSpacing(5);
    panelLayout->addWidget(m_connectButton);

    m_outerLayout->setContentsMargins(0, 0, 0, 0);
    m_outerLayout->addWidget(m_panel);
    m_outerLayout->addSpacing(5);
    m_outerLayout->addWidget(m_statusLabel);
    m_outerLayout->addWidget(m_modeLabel);
    setLayout(m_outerLayout);
}

std::string Connection::ConnectionTypeName(int index) {
    switch (index) {
        case 1:
            return "Serial";
        case 2:
            return "Socket";
        default:
            return "USB";
    }
}

int Connection::ConnectionTypeIndex(const std::string& name) {
    if (name == "Serial")
        return 1;
    if (name == "Socket")
        return 2;
    return 0;
}

void Connection::OnSetConnectionType(int index) {
    try {
        m_settings->SetConnectionType(ConnectionTypeName(index));
        FillConnectionList();
        // Widen the drop-down list to its widest entry as the list draws it: the text with the
        // entry's margins, inside the list's frame.
        QAbstractItemView* view = m_addressCombo->view();
        int width = std::max(0, view->sizeHintForColumn(0)) + 2 * view->frameWidth();
        if (m_addressCombo->count() > m_addressCombo->maxVisibleItems())
            width += m_addressCombo->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        view->setMinimumWidth(width);
    } catch (...) {
        // The list stays as far as it was filled.
    }
}

void Connection::FillConnectionList() {
    m_addressCombo->clear();
    m_addressCombo->setEnabled(true);
    const std::string type = m_settings->GetConnectionType();
    if (type == "Socket") {
        for (const std::string& address : m_settings->GetRecentIps()) {
            const QString text = QString::fromUtf8(address.c_str());
            if (m_addressCombo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
                m_addressCombo->addItem(text);
        }
        m_addressCombo->setCurrentIndex(0);
    } else if (type == "Serial") {
        const QString last = QString::fromUtf8(m_settings->GetLastComPort().c_str());
        const std::vector<std::string> ports = InterfaceSerial::ListPorts();
        if (ports.empty()) {
            m_addressCombo->addItem(QStringLiteral("COM1"));
        } else {
            for (const std::string& port : ports)
                m_addressCombo->addItem(QString::fromUtf8(port.c_str()));
            m_addressCombo->setCurrentIndex(
                std::max(0, m_addressCombo->findText(last, Qt::MatchExactly | Qt::MatchCaseSensitive)));
        }
    } else {
        m_addressCombo->setCurrentIndex(0);
        m_addressCombo->setEnabled(false);
    }
    if (m_addressCombo->currentIndex() < 0)
        m_addressCombo->setCurrentIndex(0);
}

void Connection::OnConnectButtonClicked() {
    try {
        if (m_connected)
            Disconnect();
        else
            Connect();
    } catch (...) {
        // Both halves report their own failures.
    }
}

void Connection::Connect() {
    if (m_connected)
        return;
    if (m_connectGuard && !m_connectGuard())
        return;
    const std::string type = m_settings->GetConnectionType();
    if (m_mode == 1 && type != "USB") {
        ShowUsbOnlyError();
        return;
    }
    try {
        const std::string text = m_addressCombo->currentText().toUtf8().toStdString();
        if (type == "Serial") {
            m_settings->SetLastComPort(text);
            m_kvan->ConnectSerial(text.substr(0, text.find(' ')), 115200);
        } else if (type == "USB") {
            m_kvan->ConnectUsb();
        } else {
            // Remembered before the attempt: an address that does not answer is kept as well. An
            // address already listed moves to the top rather than pushing the others out.
            m_settings->PutRecentIpFirst(text);
            m_kvan->ConnectSocket(text, m_socketPort);
        }
        m_connected = true;
        m_statusLabel->setText(QStringLiteral("<b>Connected</b>"));
        ShowModeLabel();
        m_statusLabel->setStyleSheet(QString::fromLatin1(kConnectedStyle));
        m_connectPresses->SetCaption(QStringLiteral("Disconnect"));
        m_connectButton->repaint();
        m_kvan->GetProtocol()->Open();
        emit Connected();
    } catch (...) {
        Disconnect();
        ShowConnectionError("Could not connect.");
    }
}

void Connection::ShowUsbOnlyError() {
    ShowConnectionError("Only USB Connection can be used in PC Processing Mode");
}

void Connection::Disconnect() {
    try {
        m_kvan->GetProtocol()->Close();
    } catch (...) {
        // A link that cannot be closed counts as closed.
    }
    m_connected = false;
    m_connectPresses->SetCaption(QStringLiteral("Connect"));
    m_statusLabel->setText(QStringLiteral("<b>Disconnected</b>"));
    m_statusLabel->setStyleSheet(QString::fromLatin1(kDisconnectedStyle));
    emit Disconnected();
}

bool Connection::CheckLink(LinkCheck how) {
    if (!m_connected)
        return false;
    try {
        const std::shared_ptr<ProtocolSimpleC12>& protocol = m_kvan->GetProtocol();
        if (protocol->IsConnected()) {
            // A device that answered, if only to refuse, is there.
            if (how == LinkCheck::LastRequest && protocol->LastRequestAnswered())
                return false;
            // Else it gets one more chance: its identification, read into a table of its own so
            // that the facade's images stay as the pages showed them.
            cST001 identification(protocol);
            identification.Read();
            return false;
        }
    } catch (...) {
        // The device does not answer on this link any more.
    }
    Disconnect();
    return true;
}

void Connection::SetProcessingMode(unsigned char mode) {
    m_mode = mode;
    ShowModeLabel();
}

void Connection::ShowModeLabel() {
    if (m_mode == 1) {
        m_modeLabel->setText(QStringLiteral("<b>Mode = PC Processing</b>"));
        m_modeLabel->setStyleSheet(QString::fromLatin1(kPcStyle));
    } else {
        m_modeLabel->setText(QStringLiteral("<b>Mode = Remote Processing</b>"));
        m_modeLabel->setStyleSheet(QString::fromLatin1(kRemoteStyle));
    }
}

void Connection::SetTestRunning(bool running) {
    m_connectButton->setEnabled(!running);
}

QSize Connection::minimumSizeHint() const {
    return QSize(240, 0);
}

}  // namespace kestrivane
