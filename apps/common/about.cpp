/*
 * Builds the About dialog for one of two programs. An AboutForm record supplies the per-program
 * parts: window title, product name, logo resource, starting size and the geometry of the product
 * label, the Close button and the text column. The constructor registers the image resources, lets
 * BuildForm create every widget from the chosen record, and then overwrites the two column labels
 * with the version and the notice. m_form only holds pointers to the widgets, while the widgets
 * themselves have the dialog, or layoutWidget, as their Qt parent.
 */
#include "appcommon/about.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

// The logos are drawn at build time into this library's resources; a static library has to ask
// for them to be registered.
static void InitAboutResources() {
    Q_INIT_RESOURCE(kyappcommon_images);
}

namespace kyapp {
namespace {

// The fields are read by BuildForm in this order: title, product name, logo path, starting size,
// product label geometry, Close button geometry and text column geometry.
const AboutForm kKestrivaneForm = {"About Kestrivane",
                                   "Kestrivane",
                                   ":/images/images/kestrivane-logo-100x100.png",
                                   QSize(550, 185),
                                   QRect(150, 20, 211, 41),
                                   QRect(450, 130, 75, 23),
                                   QRect(150, 60, 371, 41)};

const AboutForm kBrisolentForm = {"About Brisolent",
                                  "Brisolent",
                                  ":/images/resources/images/brisolent-logo-100x100.png",
                                  QSize(550, 180),
                                  QRect(150, 20, 381, 41),
                                  QRect(460, 140, 75, 23),
                                  QRect(150, 60, 381, 41)};

QString Tr(const char* text) {
    return QCoreApplication::translate("About", text);
}

}  // namespace

const AboutForm& AboutFormOf(AboutProgram program) {
    // Any value other than AboutProgram::Brisolent gets the Kestrivane record.
    return program == AboutProgram::Brisolent ? kBrisolentForm : kKestrivaneForm;
}

About::About(QWidget* parent, AboutProgram program)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_form(new Form) {
    // The registration has to come before BuildForm, because BuildForm loads the logo pixmap from
    // a ":/images/..." resource path.
    InitAboutResources();
    BuildForm(AboutFormOf(program));
    // These two calls replace the placeholder texts BuildForm gave version_2 ("Version") and
    // version_3 (empty), so they must run after it.
    m_form->version_2->setText(QStringLiteral("Version: ") + QLatin1String(kVersion));
    m_form->version_3->setText(Tr(kNotice));
}

About::~About() {
    // Only the holder of the pointers is deleted here; the widgets are QObject children of the
    // dialog and go with it.
    delete m_form;
}

void About::BuildForm(const AboutForm& form) {
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("About"));
    // The starting size (550x185 or 550x180) lies inside the fixed limits 390x171 to 550x200 set
    // just below.
    resize(form.initialSize);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMinimumSize(390, 171);
    setMaximumSize(550, 200);
    setWhatsThis(QString());

    m_form->image = new QLabel(this);
    m_form->image->setObjectName(QStringLiteral("image"));
    // The logo sits in a 100x100 box at the top left, and scaled contents stretch the pixmap to
    // the label's size.
    m_form->image->setGeometry(20, 20, 100, 100);
    QSizePolicy imagePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    imagePolicy.setVerticalStretch(1);
    m_form->image->setSizePolicy(imagePolicy);
    m_form->image->setMinimumSize(100, 100);
    m_form->image->setMaximumSize(128, 128);
    m_form->image->setPixmap(QPixmap(QString::fromLatin1(form.logoResource)));
    m_form->image->setScaledContents(true);

    m_form->version = new QLabel(this);
    m_form->version->setObjectName(QStringLiteral("version"));
    m_form->version->setGeometry(form.versionGeometry);
    QFont font;
    font.setPointSize(12);
    font.setBold(true);
    font.setWeight(75);
    m_form->version->setFont(font);

    m_form->pushButton = new QPushButton(this);
    m_form->pushButton->setObjectName(QStringLiteral("pushButton"));
    m_form->pushButton->setGeometry(form.buttonGeometry);

    // version_2 and version_3 are stacked with no margins inside a plain widget placed at the
    // record's text column geometry.
    m_form->layoutWidget = new QWidget(this);
    m_form->layoutWidget->setObjectName(QStringLiteral("layoutWidget"));
    m_form->layoutWidget->setGeometry(form.layoutGeometry);
    m_form->verticalLayout = new QVBoxLayout(m_form->layoutWidget);
    m_form->verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_form->verticalLayout->setContentsMargins(0, 0, 0, 0);
    m_form->version_2 = new QLabel(m_form->layoutWidget);
    m_form->version_2->setObjectName(QStringLiteral("version_2"));
    m_form->verticalLayout->addWidget(m_form->version_2);
    m_form->version_3 = new QLabel(m_form->layoutWidget);
    m_form->version_3->setObjectName(QStringLiteral("version_3"));
    m_form->verticalLayout->addWidget(m_form->version_3);

    setWindowTitle(Tr(form.windowTitle));
    m_form->image->setText(QString());
    m_form->version->setText(Tr(form.productName));
    m_form->pushButton->setText(Tr("Close"));
    m_form->version_2->setText(Tr("Version"));
    m_form->version_3->setText(QString());

    // Close accepts the dialog, so exec() returns QDialog::Accepted.
    connect(m_form->pushButton, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace kyapp
