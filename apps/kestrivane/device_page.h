// The Device page: the connected device's identification, its network settings and status, the
// calibrations and the voltage range, and the firmware upgrade.
//
// Every device access runs on the GUI thread on the link the user opened, through the facade's
// table objects (the calibrations, the voltage range and the upgrade open a closed link through the
// facade themselves). The window tells the page the link state (SetConnected) and hides it in PC
// Processing mode; the page tells the window only that a device command failed
// (DeviceCommandFailed), so that a device that is gone shows as a lost link.
//
// Connecting reads ST001, MT001, MT101, MT102, MT110 and MT301 as one attempt: a failure shows
// "Errors reading config" once and skips the reads after it, and the page still becomes connected.
// The two combos are set only from a table that was read, only to an index they have, and without
// running their slots, so connecting never sends a voltage range; Configure is usable only once
// MT101 and MT110 were read from the device now connected, so it never writes another device's
// settings or an image that was never read. Configure writes MT101 and then MT110 and nothing
// else: the fixture name is shown read-only, never written. The host name is cut at a character boundary to
// the 71 bytes its field holds.
//
// The upgrade: Browse loads and checks an image file into the page's image object (which keeps
// the last image loaded; a cancelled file dialog changes nothing, path and text included); Start runs
// UpgradeDialog (upgrade_dialog.h) on it and shows the new version, or "Error: " and the reason. When the
// device ended the link as it restarted (TCP), the upgrade is reported complete with the advice to connect
// again, and no version is shown: the old one is no longer the device's, and the new one is read at the next
// connect.
//
// Calibrations take the reference typed with a point, accept the bounds of their range, convert it
// to nA or µV rounded to nearest and report a refusal in "Cal Error"; a device error is reported
// there too, and the button's caption always comes back. The reference fields keep the beginning
// of a number below their bottom while it is typed; a reference outside its slot's range is
// refused with "Input Error" and not sent.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

struct DeviceIdentification;
class FirmwareImage;
class Kvan;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace kestrivane {

class IPCtrl;

// "major.minor" of the device's identification table, as the page shows it.
QString VersionText(const DeviceIdentification& id);

class DevicePage : public QWidget {
    Q_OBJECT

public:
    // The form's widgets by their object names.
    struct Form {
        QLabel* pageTitle_2 = nullptr;
        QGroupBox* groupBox = nullptr;  // "Upgrade Device"
        QPushButton* browsePushButton = nullptr;
        QLineEdit* upgradeFileLineEdit = nullptr;
        QPushButton* startPushButton = nullptr;
        QLabel* upgradeInfoLabel = nullptr;
        QGroupBox* groupBox_2 = nullptr;  // "Identification"
        QLabel* serialNumberValueLabel = nullptr;
        QLineEdit* fixtureNameLineEdit = nullptr;
        QLabel* versionValueLabel = nullptr;
        QLabel* picture = nullptr;
        QTabWidget* tabWidget = nullptr;
        QWidget* networkTab = nullptr;
        QWidget* calibrationTab = nullptr;
        QGroupBox* groupBox_3 = nullptr;  // "Config"
        QComboBox* addressTypeCB = nullptr;
        QVBoxLayout* ipAddressLayout = nullptr;
        QLineEdit* hostNameEdit = nullptr;
        QPushButton* configureButton = nullptr;
        QGroupBox* groupBox_4 = nullptr;  // "Status"
        QLabel* dhcpStatusLabel = nullptr;
        QLabel* ipAddrLabel = nullptr;
        QLabel* subnetLabel = nullptr;
        QLabel* gatewayLabel = nullptr;
        QPushButton* refreshButton = nullptr;
        QPushButton* offsetCalButton = nullptr;
        QPushButton* lowRangeCalButton = nullptr;
        QLineEdit* lowRangeCalEdit = nullptr;
        QPushButton* highRangeCalButton = nullptr;
        QLineEdit* highRangeCalEdit = nullptr;
        QPushButton* voltageLowCalButton = nullptr;
        QLineEdit* voltageLowCalEdit = nullptr;
        QPushButton* voltageHighCalButton = nullptr;
        QLineEdit* voltageHighCalEdit = nullptr;
        QPushButton* revertcalButton = nullptr;
        QComboBox* voltageComboBox = nullptr;
        QCheckBox* enableSlopeCB = nullptr;
        QPlainTextEdit* plainTextEdit = nullptr;
    };

    // How the upgrade waits while the device restarts (milliseconds, on the upgrade's thread);
    // tests shorten it.
    using Wait = std::function<void(int ms)>;

    DevicePage(Kvan* kvan, QWidget* parent = nullptr);
    ~DevicePage() override;

    // Connected: reads the device's tables, fills the page and enables the device controls.
    // Disconnected: empties the page and disables them.
    void SetConnected(bool connected);
    bool IsConnected() const { return m_connected; }
    // Shows MT102 as the table object holds it.
    void ShowNetworkStatus();

    const Form& GetForm() const { return *m_form; }
    IPCtrl* IpAddressEditor() const { return m_ipAddress; }
    IPCtrl* SubnetMaskEditor() const { return m_subnetMask; }
    IPCtrl* GatewayEditor() const { return m_gateway; }
    IPCtrl* TimeServerEditor() const { return m_timeServer; }
    FirmwareImage* GetFirmwareImage() const { return m_image.get(); }
    void SetUpgradeWait(Wait wait) { m_upgradeWait = std::move(wait); }

signals:
    // A read, write, calibration or upgrade failed (and was reported), or the device ended the
    // link as it restarted after an upgrade: the link may be gone.
    void DeviceCommandFailed();

public slots:
    void OnUpgradeBrowseButtonClicked();
    void OnUpgradeStartButtonClicked();
    void on_configureButton_clicked();
    void on_offsetCalButton_clicked();
    void on_lowRangeCalButton_clicked();
    void on_highRangeCalButton_clicked();
    void on_revertcalButton_clicked();
    void on_enableSlopeCB_clicked();
    void on_refreshButton_clicked();
    void on_voltageLowCalButton_clicked();
    void on_voltageHighCalButton_clicked();
    void on_voltageComboBox_currentIndexChanged(int index);

private:
    struct SlopeCalibration;

    void BuildForm();
    QWidget* BuildNetworkTab();
    QWidget* BuildCalibrationTab();
    void Calibrate(const SlopeCalibration& slot);
    // Shows a device command's failure in a critical box and tells the window.
    void ReportDeviceError(const QString& title, const QString& text);
    void SetDeviceControlsEnabled(bool enabled);

    Form* m_form;
    Kvan* m_kvan;
    std::unique_ptr<FirmwareImage> m_image;
    IPCtrl* m_ipAddress = nullptr;
    IPCtrl* m_subnetMask = nullptr;
    IPCtrl* m_gateway = nullptr;
    IPCtrl* m_timeServer = nullptr;
    Wait m_upgradeWait;
    bool m_connected = false;
    // MT101 and MT110 were read from the device now connected.
    bool m_networkRead = false;
};

}  // namespace kestrivane
