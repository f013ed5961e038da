/*
 * Builds and runs the Device page: firmware upgrade, identification, network settings and status,
 * and calibration, all through the Kvan facade and its table images. The constructor builds the
 * widgets in code (BuildForm and its two tab builders), then adds the four address editors and the
 * validators, and starts in the disconnected state. SetConnected(true) reads the device tables
 * into the facade's images in a fixed order and shows them. The buttons then write images back,
 * run calibrations or open the upgrade dialog. Device failures go through ReportDeviceError, which
 * shows a box and emits DeviceCommandFailed.
 */
#include "device_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <limits>

#include "appcommon/dialogs.h"
#include "appcommon/numeric_input.h"
#include "appcommon/table_text.h"
#include "device/errors.h"
#include "device/firmware_image.h"
#include "ip_ctrl.h"
#include "kvan/kvan.h"
#include "upgrade_dialog.h"

namespace kestrivane {
namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("DevicePage", text);
}

void ShowCritical(const QString& title, const QString& text) {
    kyapp::ShowMessage(QMessageBox::Critical, title, text);
}

// A KyException gives its own text through What(); any other exception falls back to what(), read
// as UTF-8.
QString ExceptionText(const std::exception& e) {
    if (const auto* ky = dynamic_cast<const KyException*>(&e))
        return QString::fromStdString(ky->What());
    return QString::fromUtf8(e.what());
}

// Formats four bytes as dotted decimal. The unsigned casts make arg print each byte as a number,
// so {192,168,1,20} gives 192.168.1.20.
QString AddressText(const uint8_t address[4]) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(unsigned(address[0]))
        .arg(unsigned(address[1]))
        .arg(unsigned(address[2]))
        .arg(unsigned(address[3]));
}

}  // namespace

// "major.minor" of the identification table.
QString VersionText(const DeviceIdentification& id) {
    // The minor part is not padded: major 2 with minor 12 gives 2.12.
    return QStringLiteral("%1.%2").arg(unsigned(id.major_version)).arg(unsigned(id.minor_version));
}

namespace {

// Plain-text format keeps device names and error texts from being read as rich text. The object
// name is set only when one is given.
QLabel* PlainLabel(const QString& text, QWidget* parent, const char* name = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (name)
        label->setObjectName(QLatin1String(name));
    return label;
}

QPushButton* Button(const QString& text, QWidget* parent, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

}  // namespace

// One slope calibration: its widgets, the accepted reference range, the factor to the device's
// unit, the facade operation and its texts.
struct DevicePage::SlopeCalibration {
    QPushButton* button;
    QLineEdit* edit;
    // The bounds for the typed reference, in the edit's own unit; Calibrate checks them before
    // anything is sent.
    double minimum;
    double maximum;
    // The factor that kyapp::ToUnits applies to the reference to give the integer the facade
    // takes.
    double factor;
    // Pointer to the facade member that runs this calibration. A false return is the device
    // refusing the reference.
    bool (Kvan::*calibrate)(int32_t);
    // The three texts are untranslated; Calibrate passes each through Tr when it shows it. The
    // caption puts the button's label back after "Calibrating".
    const char* rangeText;
    const char* rejectionText;
    const char* caption;
};

// m_form must exist before BuildForm fills it. The firmware image is built on the facade's
// protocol, so an upload goes over the link the facade holds.
DevicePage::DevicePage(Kvan* kvan, QWidget* parent) : QWidget(parent), m_form(new Form), m_kvan(kvan) {
    m_image = std::make_unique<FirmwareImage>(m_kvan->GetProtocol());
    BuildForm();
    const Form& f = *m_form;
    f.fixtureNameLineEdit->setMaxLength(16);
    // The device's own name, shown only: nothing here writes it, so an edit would be lost.
    f.fixtureNameLineEdit->setReadOnly(true);
    f.upgradeInfoLabel->setText(Tr("Select an image file."));
    connect(f.browsePushButton, &QPushButton::clicked, this, &DevicePage::OnUpgradeBrowseButtonClicked);
    connect(f.startPushButton, &QPushButton::clicked, this, &DevicePage::OnUpgradeStartButtonClicked);

    // The address editors go into the layout that BuildNetworkTab left empty, so BuildForm must
    // run first. They are added in the order of the labels beside them.
    m_ipAddress = new IPCtrl(f.groupBox_3);
    m_subnetMask = new IPCtrl(f.groupBox_3);
    m_gateway = new IPCtrl(f.groupBox_3);
    m_timeServer = new IPCtrl(f.groupBox_3);
    for (IPCtrl* editor : {m_ipAddress, m_subnetMask, m_gateway, m_timeServer})
        f.ipAddressLayout->addWidget(editor);

    // Index 0 is Static and 1 is Dynamic. SetConnected and on_configureButton_clicked use that
    // index directly as the table's address_type.
    f.addressTypeCB->clear();
    f.addressTypeCB->addItem(Tr("Static"));
    f.addressTypeCB->addItem(Tr("Dynamic"));

    // The beginning of a number that more digits can still bring into range stays while it is
    // typed; Calibrate refuses a reference outside its slot's range.
    auto reference = [this](double bottom, double top) {
        return new kyapp::MyDoubleValidator(bottom, top, 3, this,
                                            kyapp::MyDoubleValidator::BelowBottom::Intermediate);
    };
    // The validators only bound what can be typed. The range that counts is the slot's minimum and
    // maximum in Calibrate: the low current slot accepts 10 to 2000 there, against 1 to 2000 here.
    f.lowRangeCalEdit->setValidator(reference(1, 2000));
    f.highRangeCalEdit->setValidator(reference(1, 2000));
    f.voltageLowCalEdit->setValidator(reference(1, 5000));
    f.voltageHighCalEdit->setValidator(reference(1, 10000));

    // Starts empty, with the device controls disabled, until the owner calls SetConnected(true).
    SetConnected(false);
}

// m_form holds only pointers. The widgets it points to are children of this page, and QWidget
// deletes them.
DevicePage::~DevicePage() {
    delete m_form;
}

// Lays out the title, the upgrade group, the identification row with the picture, and the two
// tabs. The connections come last because the tab builders create the buttons and boxes they use.
void DevicePage::BuildForm() {
    Form& f = *m_form;
    setObjectName(QStringLiteral("DevicePage"));
    auto* layout = new QVBoxLayout(this);

    f.pageTitle_2 = PlainLabel(Tr("Device"), this, "pageTitle_2");
    QFont titleFont = f.pageTitle_2->font();
    titleFont.setPointSize(16);
    f.pageTitle_2->setFont(titleFont);
    layout->addWidget(f.pageTitle_2);

    f.groupBox = new QGroupBox(Tr("Upgrade Device"), this);
    f.groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* upgrade = new QGridLayout(f.groupBox);
    f.browsePushButton = Button(Tr("Browse"), f.groupBox, "browsePushButton");
    f.upgradeFileLineEdit = new QLineEdit(f.groupBox);
    f.upgradeFileLineEdit->setObjectName(QStringLiteral("upgradeFileLineEdit"));
    f.startPushButton = Button(Tr("Start"), f.groupBox, "startPushButton");
    f.upgradeInfoLabel = PlainLabel(QString(), f.groupBox, "upgradeInfoLabel");
    f.upgradeInfoLabel->setAlignment(Qt::AlignCenter);
    upgrade->addWidget(
        PlainLabel(Tr("Upgrade your Kestrivane device with any valid official *.bin file"), f.groupBox), 0, 0,
        1, 3);
    upgrade->addWidget(f.browsePushButton, 1, 0);
    upgrade->addWidget(f.upgradeFileLineEdit, 1, 1);
    upgrade->addWidget(f.startPushButton, 1, 2);
    upgrade->addWidget(f.upgradeInfoLabel, 2, 0, 1, 3);
    layout->addWidget(f.groupBox);

    auto* identificationRow = new QHBoxLayout;
    f.groupBox_2 = new QGroupBox(Tr("Identification"), this);
    f.groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    auto* identification = new QFormLayout(f.groupBox_2);
    f.serialNumberValueLabel = PlainLabel(QString(), f.groupBox_2, "serialNumberValueLabel");
    f.fixtureNameLineEdit = new QLineEdit(f.groupBox_2);
    f.fixtureNameLineEdit->setObjectName(QStringLiteral("fixtureNameLineEdit"));
    f.versionValueLabel = PlainLabel(QString(), f.groupBox_2, "versionValueLabel");
    identification->addRow(Tr("Serial #: "), f.serialNumberValueLabel);
    identification->addRow(Tr("Fixture Name:"), f.fixtureNameLineEdit);
    identification->addRow(Tr("Version:"), f.versionValueLabel);
    identificationRow->addWidget(f.groupBox_2, 1);
    f.picture = new QLabel(this);
    f.picture->setObjectName(QStringLiteral("picture"));
    f.picture->setFixedSize(220, 132);
    // Scaled contents fit the image to the fixed 220 by 132 label whatever its own size.
    f.picture->setPixmap(QPixmap(QStringLiteral(":/images/images/Kestrivane-front-1000w.png")));
    f.picture->setScaledContents(true);
    identificationRow->addWidget(f.picture);
    layout->addLayout(identificationRow);

    f.tabWidget = new QTabWidget(this);
    f.tabWidget->setObjectName(QStringLiteral("tabWidget"));
    f.networkTab = BuildNetworkTab();
    f.calibrationTab = BuildCalibrationTab();
    f.tabWidget->addTab(f.networkTab, Tr("Network"));
    f.tabWidget->addTab(f.calibrationTab, Tr("Calibration"));
    f.tabWidget->setCurrentIndex(0);
    layout->addWidget(f.tabWidget, 1);

    connect(f.configureButton, &QPushButton::clicked, this, &DevicePage::on_configureButton_clicked);
    connect(f.refreshButton, &QPushButton::clicked, this, &DevicePage::on_refreshButton_clicked);
    connect(f.offsetCalButton, &QPushButton::clicked, this, &DevicePage::on_offsetCalButton_clicked);
    connect(f.lowRangeCalButton, &QPushButton::clicked, this, &DevicePage::on_lowRangeCalButton_clicked);
    connect(f.highRangeCalButton, &QPushButton::clicked, this, &DevicePage::on_highRangeCalButton_clicked);
    connect(f.voltageLowCalButton, &QPushButton::clicked, this, &DevicePage::on_voltageLowCalButton_clicked);
    connect(f.voltageHighCalButton, &QPushButton::clicked, this,
            &DevicePage::on_voltageHighCalButton_clicked);
    connect(f.revertcalButton, &QPushButton::clicked, this, &DevicePage::on_revertcalButton_clicked);
    connect(f.enableSlopeCB, &QCheckBox::clicked, this, &DevicePage::on_enableSlopeCB_clicked);
    connect(f.voltageComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DevicePage::on_voltageComboBox_currentIndexChanged);
}

// The tab is created without a parent; addTab in BuildForm makes it a child of the tab widget.
QWidget* DevicePage::BuildNetworkTab() {
    Form& f = *m_form;
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("networkTab"));
    auto* layout = new QHBoxLayout(tab);

    f.groupBox_3 = new QGroupBox(Tr("Config"), tab);
    f.groupBox_3->setObjectName(QStringLiteral("groupBox_3"));
    auto* config = new QGridLayout(f.groupBox_3);
    f.addressTypeCB = new QComboBox(f.groupBox_3);
    f.addressTypeCB->setObjectName(QStringLiteral("addressTypeCB"));
    config->addWidget(PlainLabel(Tr("Address Config:"), f.groupBox_3), 0, 0);
    config->addWidget(f.addressTypeCB, 0, 1);
    auto* addressLabels = new QVBoxLayout;
    for (const char* text : {"IP Address:", "Subnet Mask:", "Gateway:", "Time Server IP:"})
        addressLabels->addWidget(PlainLabel(Tr(text), f.groupBox_3));
    config->addLayout(addressLabels, 1, 0);
    // Left empty here: the constructor fills it with the four IPCtrl editors.
    f.ipAddressLayout = new QVBoxLayout;
    f.ipAddressLayout->setObjectName(QStringLiteral("ipAddressLayout"));
    config->addLayout(f.ipAddressLayout, 1, 1);
    f.hostNameEdit = new QLineEdit(f.groupBox_3);
    f.hostNameEdit->setObjectName(QStringLiteral("hostNameEdit"));
    // The edit takes one character fewer than the host_name array holds, so a 32-byte field allows
    // 31 characters.
    f.hostNameEdit->setMaxLength(static_cast<int>(sizeof(NetworkConfig::host_name)) - 1);
    config->addWidget(PlainLabel(Tr("Hostname:"), f.groupBox_3), 2, 0);
    config->addWidget(f.hostNameEdit, 2, 1);
    f.configureButton = Button(Tr("Configure"), f.groupBox_3, "configureButton");
    config->addWidget(f.configureButton, 3, 1);
    config->setRowStretch(4, 1);
    layout->addWidget(f.groupBox_3, 1);

    f.groupBox_4 = new QGroupBox(Tr("Status"), tab);
    f.groupBox_4->setObjectName(QStringLiteral("groupBox_4"));
    auto* status = new QFormLayout(f.groupBox_4);
    // The "TextLabel" placeholders stay until ShowNetworkStatus writes the status or
    // SetConnected(false) empties them.
    f.dhcpStatusLabel = PlainLabel(Tr("TextLabel"), f.groupBox_4, "dhcpStatusLabel");
    f.ipAddrLabel = PlainLabel(Tr("TextLabel"), f.groupBox_4, "ipAddrLabel");
    f.subnetLabel = PlainLabel(Tr("TextLabel"), f.groupBox_4, "subnetLabel");
    f.gatewayLabel = PlainLabel(Tr("TextLabel"), f.groupBox_4, "gatewayLabel");
    status->addRow(Tr("DHCP Status:"), f.dhcpStatusLabel);
    status->addRow(Tr("IP Address:"), f.ipAddrLabel);
    status->addRow(Tr("Subnet Mask:"), f.subnetLabel);
    status->addRow(Tr("Gateway:"), f.gatewayLabel);
    f.refreshButton = Button(Tr("Refresh"), f.groupBox_4, "refreshButton");
    status->addRow(f.refreshButton);
    layout->addWidget(f.groupBox_4, 1);
    return tab;
}

QWidget* DevicePage::BuildCalibrationTab() {
    Form& f = *m_form;
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("calibrationTab"));
    auto* layout = new QHBoxLayout(tab);
    auto* rows = new QGridLayout;

    auto edit = [tab](const char* name, const char* text) {
        auto* e = new QLineEdit(QLatin1String(text), tab);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    f.offsetCalButton = Button(Tr("Offset Cal"), tab, "offsetCalButton");
    auto* note =
        new QLabel(Tr("<html><head/><body><p>NOTE: Cable must be disconnected!</p></body></html>"), tab);
    note->setTextFormat(Qt::RichText);
    rows->addWidget(f.offsetCalButton, 0, 0);
    rows->addWidget(note, 0, 1, 1, 3);

    // Each row names the Form members to fill, so the loop below creates the four slope widgets
    // and stores them in place.
    struct Row {
        QPushButton** button;
        const char* buttonName;
        const char* caption;
        const char* label;
        QLineEdit** edit;
        const char* editName;
        const char* text;
        const char* unit;
    };
    const Row slopeRows[] = {
        {&f.lowRangeCalButton, "lowRangeCalButton", "Cal Low Range I",
         "Reference Current:", &f.lowRangeCalEdit, "lowRangeCalEdit", "250", "uA"},
        {&f.highRangeCalButton, "highRangeCalButton", "Cal High Range I",
         "Reference Current:", &f.highRangeCalEdit, "highRangeCalEdit", "10", "mA"},
        {&f.voltageLowCalButton, "voltageLowCalButton", "Cal Low Range V",
         "Reference Voltage:", &f.voltageLowCalEdit, "voltageLowCalEdit", "2500", "mV"},
        {&f.voltageHighCalButton, "voltageHighCalButton", "Cal High Range V",
         "ReferenceVoltage:", &f.voltageHighCalEdit, "voltageHighCalEdit", "5000", "mV"},
    };
    int row = 1;
    // Slope buttons start disabled; only a click on the Enable Slope check box turns them on.
    for (const Row& r : slopeRows) {
        *r.button = Button(Tr(r.caption), tab, r.buttonName);
        (*r.button)->setEnabled(false);
        *r.edit = edit(r.editName, r.text);
        rows->addWidget(*r.button, row, 0);
        rows->addWidget(PlainLabel(Tr(r.label), tab), row, 1);
        rows->addWidget(*r.edit, row, 2);
        rows->addWidget(PlainLabel(Tr(r.unit), tab), row, 3);
        ++row;
    }

    f.revertcalButton = Button(Tr("Revert To Factory"), tab, "revertcalButton");
    rows->addWidget(f.revertcalButton, row, 0);
    rows->addWidget(PlainLabel(Tr("Reverts to factory cal in case of invalid cal"), tab), row, 1, 1, 3);
    ++row;
    f.voltageComboBox = new QComboBox(tab);
    f.voltageComboBox->setObjectName(QStringLiteral("voltageComboBox"));
    f.voltageComboBox->addItem(Tr("0 - 5V Range"));
    f.voltageComboBox->addItem(Tr("0 - 10V Range"));
    rows->addWidget(f.voltageComboBox, row, 0);
    rows->addWidget(PlainLabel(Tr("Voltage Range Configuration"), tab), row, 1, 1, 3);
    ++row;
    f.enableSlopeCB = new QCheckBox(Tr("Enable Slope calibration?"), tab);
    f.enableSlopeCB->setObjectName(QStringLiteral("enableSlopeCB"));
    rows->addWidget(f.enableSlopeCB, row, 0, 1, 2);
    // The stretch below the last row keeps the rows at the top of the tab.
    rows->setRowStretch(row + 1, 1);
    layout->addLayout(rows, 1);

    f.plainTextEdit = new QPlainTextEdit(tab);
    f.plainTextEdit->setObjectName(QStringLiteral("plainTextEdit"));
    f.plainTextEdit->setReadOnly(true);
    f.plainTextEdit->setPlainText(Tr(
        "NOTE: Under normal circumstances, only the offset needs to be calibrated. \n\nThe low range I needs "
        "to be calibrated with a reference current between 100 and 500 uA\n\nThe high range I needs to be "
        "calibrated with a reference current between 1mA to 500mA\n\nThe low range voltage should be "
        "calibrated around mid scale (2500mV).\n\nThe high range voltage should be calibrated around mid "
        "scale (500mV)."));
    layout->addWidget(f.plainTextEdit, 1);
    return tab;
}

// Configure also needs a complete network read, because it writes the whole mt101 and mt110 images
// back. The four slope buttons are left to the check box.
void DevicePage::SetDeviceControlsEnabled(bool enabled) {
    const Form& f = *m_form;
    f.configureButton->setEnabled(enabled && m_networkRead);
    for (QWidget* control :
         std::initializer_list<QWidget*>{f.startPushButton, f.offsetCalButton, f.revertcalButton,
                                         f.enableSlopeCB, f.refreshButton, f.voltageComboBox})
        control->setEnabled(enabled);
}

void DevicePage::SetConnected(bool connected) {
    const Form& f = *m_form;
    m_connected = connected;
    // On disconnect every shown value is cleared and m_networkRead is reset, so Configure cannot
    // write anything left over from the previous device.
    if (!connected) {
        m_networkRead = false;
        for (QPushButton* button :
             {f.lowRangeCalButton, f.highRangeCalButton, f.voltageLowCalButton, f.voltageHighCalButton})
            button->setEnabled(false);
        // setChecked emits no clicked signal, so on_enableSlopeCB_clicked does not run; the loop
        // above disables the slope buttons directly.
        f.enableSlopeCB->setChecked(false);
        for (QLabel* label : {f.dhcpStatusLabel, f.ipAddrLabel, f.subnetLabel, f.gatewayLabel})
            label->setText(QString());
        for (IPCtrl* editor : {m_ipAddress, m_subnetMask, m_gateway, m_timeServer})
            editor->ClearAddress();
        f.hostNameEdit->clear();
        f.addressTypeCB->setCurrentIndex(0);
        f.serialNumberValueLabel->clear();
        f.fixtureNameLineEdit->clear();
        f.versionValueLabel->clear();
        SetDeviceControlsEnabled(false);
        return;
    }

    KvanData& data = *m_kvan->GetData();
    // One attempt: the reads stop at the first failure, which is reported once.
    bool networkRead = false, timeServerRead = false, scalesRead = false;
    // The order is st001, mt001 and mt101, then mt102 and mt110, then mt301. A failure on mt110,
    // for example, leaves networkRead true and timeServerRead false: the error box appears once
    // and Configure stays disabled.
    try {
        data.st001.Read();
        data.mt001.Read();
        data.mt101.Read();
        networkRead = true;
        data.mt102.Read();
        data.mt110.Read();
        timeServerRead = true;
        data.mt301.Read();
        scalesRead = true;
    } catch (const std::exception&) {
        ReportDeviceError(Tr("Error"), Tr("Errors reading config"));
    }
    // Configure writes both mt101 and mt110, so both must have been read.
    m_networkRead = networkRead && timeServerRead;

    // These values are shown whether or not the reads succeeded. A table that was not read shows
    // whatever its image held before.
    const DeviceNames& names = data.mt001.Image();
    f.serialNumberValueLabel->setText(kyapp::TableText(names.serial_number));
    f.fixtureNameLineEdit->setText(kyapp::TableText(names.fixture_name));
    const DeviceIdentification& id = data.st001.Image();
    f.versionValueLabel->setText(VersionText(id));
    const NetworkConfig& network = data.mt101.Image();
    m_ipAddress->SetAddress(network.ip_address);
    m_subnetMask->SetAddress(network.subnet_mask);
    m_gateway->SetAddress(network.gateway);
    m_timeServer->SetAddress(data.mt110.Image().server_address);
    f.hostNameEdit->setText(kyapp::TableText(network.host_name));
    // The index is taken only from a table that was read, and only when the combo has that many
    // entries. A value of 2 or more leaves the combo as it was.
    if (networkRead && network.address_type < f.addressTypeCB->count()) {
        const QSignalBlocker blocker(f.addressTypeCB);
        f.addressTypeCB->setCurrentIndex(network.address_type);
    }
    const uint8_t range = data.mt301.Image().voltage_range;
    if (scalesRead && range < f.voltageComboBox->count()) {
        // Without the blocker, the index change would run on_voltageComboBox_currentIndexChanged
        // and send the range just read back to the device.
        const QSignalBlocker blocker(f.voltageComboBox);
        f.voltageComboBox->setCurrentIndex(range);
    }
    // Controls are enabled whatever the reads gave; Configure is enabled only with m_networkRead.
    ShowNetworkStatus();
    SetDeviceControlsEnabled(true);
}

void DevicePage::ShowNetworkStatus() {
    const Form& f = *m_form;
    const NetworkStatus& status = m_kvan->GetData()->mt102.Image();
    // An address_state outside these three cases leaves the DHCP label as it was.
    switch (status.address_state) {
        case kNetworkStatic:
            f.dhcpStatusLabel->setText(Tr("Static"));
            break;
        case kNetworkDhcpInitialising:
            f.dhcpStatusLabel->setText(Tr("Initializing"));
            break;
        case kNetworkDhcpAllocated:
            f.dhcpStatusLabel->setText(Tr("Allocated"));
            break;
        default:
            break;
    }
    f.ipAddrLabel->setText(AddressText(status.ip_address));
    f.subnetLabel->setText(AddressText(status.subnet_mask));
    f.gatewayLabel->setText(AddressText(status.gateway));
}

void DevicePage::on_refreshButton_clicked() {
    // The outer try keeps any exception from leaving the slot.
    try {
        bool read = true;
        try {
            m_kvan->GetData()->mt102.Read();
        } catch (const std::exception&) {
            read = false;
        }
        // Shown even after a failed read, from the status image as it already was.
        ShowNetworkStatus();
        // Last: a device that is gone disconnects the page, which empties what it shows.
        if (!read)
            ReportDeviceError(Tr("Error"), Tr("Error reading status"));
    } catch (...) {
    }
}

// Copies the form into the mt101 and mt110 images, then writes mt101 before mt110. A failure on
// mt110 can leave the network part already written, and the images keep the form's values either
// way.
void DevicePage::on_configureButton_clicked() {
    try {
        // Without a complete network read, the images would carry fields that were never read into
        // the write.
        if (!m_networkRead)
            return;
        const Form& f = *m_form;
        KvanData& data = *m_kvan->GetData();
        NetworkConfig& network = data.mt101.Image();
        network.address_type = static_cast<uint8_t>(f.addressTypeCB->currentIndex());
        m_ipAddress->GetAddress(network.ip_address);
        m_subnetMask->GetAddress(network.subnet_mask);
        m_gateway->GetAddress(network.gateway);
        m_timeServer->GetAddress(data.mt110.Image().server_address);
        kyapp::StoreTableText(network.host_name, f.hostNameEdit->text());
        try {
            data.mt101.Write();
            data.mt110.Write();
        } catch (const std::exception&) {
            ReportDeviceError(Tr("Error"), Tr("Error writing config"));
        }
    } catch (...) {
    }
}

// The button reads "Calibrating" while the call blocks the GUI thread; processEvents lets that
// text show before the call. All exceptions are caught, so the caption is always put back.
void DevicePage::Calibrate(const SlopeCalibration& slot) {
    slot.button->setText(Tr("Calibrating. . ."));
    QCoreApplication::processEvents();
    try {
        double reference = 0;
        const bool parsed = kyapp::ParseNumber(slot.edit->text(), &reference);
        // A parse failure or a reference out of range shows the range text and sends nothing. For
        // example, 5 in the low current slot (10 to 2000) is refused.
        if (!parsed || reference < slot.minimum || reference > slot.maximum) {
            ShowCritical(Tr("Input Error"), Tr(slot.rangeText));
        } else {
            // The result of kyapp::ToUnits, given the slot's factor and the bounds 1 and the int32
            // maximum, is narrowed to the int32_t the facade takes.
            const auto value = static_cast<int32_t>(
                kyapp::ToUnits(reference, slot.factor, 1, std::numeric_limits<int32_t>::max()));
            // A false return is a refusal about the reference and does not emit
            // DeviceCommandFailed. Only an exception counts as a device failure.
            if (!(m_kvan->*slot.calibrate)(value))
                ShowCritical(Tr("Cal Error"), Tr(slot.rejectionText));
        }
    } catch (const std::exception& e) {
        ReportDeviceError(Tr("Cal Error"), ExceptionText(e));
    } catch (...) {
    }
    slot.button->setText(Tr(slot.caption));
}

// The box is shown before the signal. A handler of DeviceCommandFailed may disconnect the page,
// which empties what it shows.
void DevicePage::ReportDeviceError(const QString& title, const QString& text) {
    ShowCritical(title, text);
    emit DeviceCommandFailed();
}

void DevicePage::on_lowRangeCalButton_clicked() {
    Calibrate({m_form->lowRangeCalButton, m_form->lowRangeCalEdit, 10, 2000, 1000, &Kvan::CalibrateCurrentLow,
               "Reference current must be a number between 10 and 2000",
               "Calibration rejected.  Check Reference current", "Cal Low Range I"});
}

void DevicePage::on_highRangeCalButton_clicked() {
    // Its factor is a thousand times the low slot's, matching the edit's mA against the low slot's
    // uA. 10 mA times 1000000 and 10000 uA times 1000 both give 10000000.
    Calibrate({m_form->highRangeCalButton, m_form->highRangeCalEdit, 1, 2000, 1000000,
               &Kvan::CalibrateCurrentHigh, "Reference current must be a number between 1 and 2000",
               "Calibration rejected.  Check Reference current", "Cal High Range I"});
}

void DevicePage::on_voltageLowCalButton_clicked() {
    Calibrate({m_form->voltageLowCalButton, m_form->voltageLowCalEdit, 100, 5000, 1000,
               &Kvan::CalibrateVoltageLow, "Reference voltage must be a number between 100 and 5000",
               "Calibration rejected.  Check Reference voltage", "Cal Low Range V"});
}

void DevicePage::on_voltageHighCalButton_clicked() {
    Calibrate({m_form->voltageHighCalButton, m_form->voltageHighCalEdit, 100, 10000, 1000,
               &Kvan::CalibrateVoltageHigh, "Reference voltage must be a number between 100 and 10000",
               "Calibration rejected.  Check Reference voltage", "Cal High Range V"});
}

// Works like Calibrate without a reference: a false return shows the refusal, and an exception
// goes to ReportDeviceError.
void DevicePage::on_offsetCalButton_clicked() {
    QPushButton* button = m_form->offsetCalButton;
    button->setText(Tr("Calibrating. . ."));
    QCoreApplication::processEvents();
    try {
        if (!m_kvan->CalibrateOffset())
            ShowCritical(Tr("Cal Error"),
                         Tr("Calibration rejected.  Verify that current cable is disconnected."));
    } catch (const std::exception& e) {
        ReportDeviceError(Tr("Cal Error"), ExceptionText(e));
    } catch (...) {
    }
    button->setText(Tr("Offset Cal"));
}

void DevicePage::on_revertcalButton_clicked() {
    try {
        // There is no confirmation and no success message; only an exception is reported.
        m_kvan->RevertCalibration();
    } catch (const std::exception& e) {
        ReportDeviceError(Tr("Error"), ExceptionText(e));
    } catch (...) {
    }
}

// Tied to clicked rather than toggled, so the setChecked(false) in SetConnected does not reach
// here.
void DevicePage::on_enableSlopeCB_clicked() {
    const Form& f = *m_form;
    const bool enabled = f.enableSlopeCB->isChecked();
    for (QPushButton* button :
         {f.lowRangeCalButton, f.highRangeCalButton, f.voltageLowCalButton, f.voltageHighCalButton})
        button->setEnabled(enabled);
}

// Runs only on user changes, since SetConnected sets the index under a QSignalBlocker. Index -1,
// sent when the combo has no current item, sends nothing.
void DevicePage::on_voltageComboBox_currentIndexChanged(int index) {
    try {
        if (index < 0)
            return;
        // Index 0 is the 0 to 5 V range and 1 is the 0 to 10 V range, sent as the device's range
        // number.
        m_kvan->SetVoltageRange(static_cast<uint8_t>(index));
    } catch (const std::exception&) {
        ReportDeviceError(Tr("Error"), Tr("Error setting voltage range"));
    } catch (...) {
    }
}

void DevicePage::OnUpgradeBrowseButtonClicked() {
    try {
        const Form& f = *m_form;
        const QString path = kyapp::GetOpenFileName(this, Tr("Open Image File"), QString(),
                                                    Tr("Kestrivane Image File (*.bin)"));
        // A cancelled file dialog changes nothing: the path and the text of the image chosen
        // before stay, as does the image.
        if (path.isEmpty())
            return;
        // The path stays in the edit even when Load throws; the label then shows the error text
        // instead of the version.
        f.upgradeFileLineEdit->setText(path);
        try {
            m_image->Load(path.toUtf8().toStdString());
            f.upgradeInfoLabel->setText(Tr("Firmware Version ") +
                                        QString::fromStdString(m_image->GetVersionText()) +
                                        Tr(" loaded. Push 'Start' to perform the upgrade."));
        } catch (const std::exception& e) {
            f.upgradeInfoLabel->setText(ExceptionText(e));
        }
    } catch (...) {
    }
}

void DevicePage::OnUpgradeStartButtonClicked() {
    try {
        const Form& f = *m_form;
        // The dialog is owned here and is deleted when the method ends. It works on the image that
        // Browse loaded.
        std::unique_ptr<UpgradeDialog> dialog =
            std::make_unique<UpgradeDialog>(m_image.get(), m_kvan, this, m_upgradeWait);
        // There are three outcomes. A rejected dialog shows its message. An accepted dialog whose
        // link was ended by the restart clears the version. Any other accepted dialog shows the
        // version read after the upgrade. The first two emit DeviceCommandFailed.
        if (dialog->exec() != QDialog::Accepted) {
            f.upgradeInfoLabel->setText(Tr("Error: ") + dialog->GetMessage());
            emit DeviceCommandFailed();
        } else if (dialog->LinkEndedByRestart()) {
            // The version shown was the old firmware's; the new one is read at the next connect.
            f.upgradeInfoLabel->setText(Tr(
                "Device Upgrade Complete. The device is restarting: connect again to read its new version."));
            f.versionValueLabel->clear();
            emit DeviceCommandFailed();
        } else {
            // The identification table as the worker read it from the restarted device.
            const QString version = VersionText(m_kvan->GetData()->st001.Image());
            f.upgradeInfoLabel->setText(Tr("Device Upgrade Complete. Current version: ") + version);
            f.versionValueLabel->setText(version);
        }
    } catch (...) {
    }
}

}  // namespace kestrivane
