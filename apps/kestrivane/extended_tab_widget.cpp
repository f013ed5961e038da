/*
 * Keeps the pages in a QStackedWidget and one checkable flat button per page in a QButtonGroup,
 * each button's id being the index its page had when inserted. A button click reaches
 * setCurrentIndex through that id, and setCurrentIndex keeps the checked button in step with the
 * shown page. SetupSideBar must come before any page is added, because it builds the layout that
 * holds the buttons. Titles and icons not given on insertion come from the stored title and icon
 * lists or from defaults.
 */
#include "extended_tab_widget.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrivane {

// Nothing here has this widget as parent yet; the side bar starts as a child of the given parent,
// and the outer layout built later reparents it and the stacked widget.
ExtendedTabWidget::ExtendedTabWidget(QWidget* parent)
    : QWidget(parent),
      m_pages(new QStackedWidget),
      m_buttons(new QButtonGroup),
      m_outerLayout(new QHBoxLayout),
      m_buttonLayout(new QVBoxLayout),
      m_sideBar(new QWidget(parent)) {
    m_sideBar->setMaximumWidth(200);
    m_sideBar->setObjectName(QStringLiteral("leftSidebarWidget"));
}

ExtendedTabWidget::~ExtendedTabWidget() {
    // The group has no parent; the stacked widget and the side bar are children once the outer
    // layout is installed.
    delete m_buttons;
    if (!m_pages->parent())
        delete m_pages;
    // The outer layout gets a parent only when setLayout installs it.
    if (!m_outerLayout->parent())
        delete m_outerLayout;
    // The button layout gets a parent once SetupSideBar adds it to the side bar's layout.
    if (!m_buttonLayout->parent())
        delete m_buttonLayout;
}

void ExtendedTabWidget::SetupSideBar(QWidget* bottomWidget) {
    m_pages->setFrameShape(QFrame::StyledPanel);
    m_pages->setContentsMargins(0, 0, 0, 0);
    m_pages->setObjectName(QStringLiteral("StackWidget"));

    // The id is the one insertPage gave the button, so a click shows the page at that index.
    connect(m_buttons, &QButtonGroup::idClicked, this, [this](int id) { setCurrentIndex(id); });
    m_buttonLayout->setSpacing(0);

    auto* sideLayout = new QVBoxLayout;
    sideLayout->setMargin(0);
    sideLayout->setSpacing(0);
    sideLayout->addLayout(m_buttonLayout);
    sideLayout->addStretch(1);
    sideLayout->addWidget(bottomWidget);
    m_sideBar->setLayout(sideLayout);
    m_sideBar->setStyleSheet(QStringLiteral("#leftSidebarWidget { background-color: #424242 }"));

    // The constructor's layout was never installed, so it is dropped and replaced.
    delete m_outerLayout;
    m_outerLayout = new QHBoxLayout;
    m_outerLayout->setSpacing(0);
    m_outerLayout->setContentsMargins(0, 0, 0, 0);
    m_outerLayout->addWidget(m_sideBar);
    m_outerLayout->addWidget(m_pages);
    // Installing the layout makes this widget own it, and reparents the side bar and the stacked
    // widget to this widget.
    setLayout(m_outerLayout);
}

void ExtendedTabWidget::insertPage(int index, QWidget* page, QIcon icon, QString title) {
    page->setParent(m_pages);
    // insertWidget returns the index actually used, for example appending when the index is out of
    // range, so the title, the icon and the button id all follow it.
    index = m_pages->insertWidget(index, page);

    if (title.isEmpty()) {
        // With no title given, the title list's entry at this index is translated in the context
        // of the parent's object name; if that gives nothing, the title becomes "Page N", so index
        // 2 with an empty list gives "Page 2".
        const QString fallback = index >= 0 && index < m_titleList.size() ? m_titleList.at(index) : QString();
        const QByteArray context = parent() ? parent()->objectName().toLatin1() : QByteArray();
        title = QCoreApplication::translate(context.constData(), fallback.toLatin1().constData());
        if (title.isEmpty())
            title = QCoreApplication::translate("ExtendedTabWidget", "Page %1")
                        .arg(index, 0, 10, QLatin1Char(' '));
    }
    page->setWindowTitle(title);

    if (!icon.isNull()) {
        page->setWindowIcon(icon);
    } else {
        // An icon from the icon list is used for the button only; just the standard arrow fallback
        // is also set on the page.
        icon = QIcon(index >= 0 && index < m_iconList.size() ? m_iconList.at(index) : QString());
        if (icon.isNull()) {
            icon = style()->standardIcon(QStyle::SP_ArrowUp);
            page->setWindowIcon(icon);
        }
    }

    auto* button = new QPushButton(icon, title);
    button->setSizePolicy(QSizePolicy::Expanding, button->sizePolicy().verticalPolicy());
    button->setFlat(true);
    button->setStyleSheet(
        QStringLiteral("font-size:16px; text-align:left; margin: 0px;padding: 5px 5px 5px 20px;"));
    button->setObjectName(QStringLiteral("__qt__passive_pushButton"));
    button->setCheckable(true);
    // Only the button of the first page starts checked; later ones are checked by setCurrentIndex,
    // and the exclusive group then unchecks the others.
    button->setChecked(m_pages->count() == 1);
    m_buttons->addButton(button, index);
    m_buttonLayout->addWidget(button);
}

void ExtendedTabWidget::addPage(QWidget* page, QIcon icon, QString title, QString accentColor) {
    insertPage(count(), page, icon, title);
    // Accent colours are kept in the order pages were added; insertPage alone adds none.
    m_accentColors.append(accentColor);
}

void ExtendedTabWidget::removePage(int index) {
    QWidget* widget = m_pages->widget(index);
    if (!widget)
        return;
    // The page is not deleted and keeps the stacked widget as parent.
    m_pages->removeWidget(widget);
    if (QAbstractButton* button = m_buttons->button(index)) {
        m_buttonLayout->removeWidget(button);
        m_buttons->removeButton(button);
        delete button;
    }
    // After a removal the view returns to page 0 unless it is already there.
    if (m_pages->currentIndex() != 0)
        ShowFirstPage();
}

void ExtendedTabWidget::setCurrentIndex(int index) {
    // Out-of-range indexes show page 0, and choosing the page already shown emits nothing.
    if (index < 0 || index >= count())
        index = 0;
    if (index == currentIndex())
        return;
    m_pages->setCurrentIndex(index);
    if (QAbstractButton* button = PageButton(index))
        button->setChecked(true);
    emit currentIndexChanged(index);
}

void ExtendedTabWidget::ShowFirstPage() {
    m_pages->setCurrentIndex(0);
    if (QAbstractButton* button = PageButton(0))
        button->setChecked(true);
    // Emitted even when page 0 was already shown.
    emit currentIndexChanged(0);
}

bool ExtendedTabWidget::SetPageVisible(QWidget* page, bool visible) {
    const int index = IndexOfPage(page);
    if (index < 0)
        return false;
    // This fallback happens whether the button is being shown or hidden.
    if (m_pages->currentWidget() == page && m_pages->currentIndex() != 0)
        ShowFirstPage();
    if (QAbstractButton* button = PageButton(index))
        button->setVisible(visible);
    return true;
}

int ExtendedTabWidget::IndexOfPage(QWidget* page) const {
    return m_pages->indexOf(page);
}

int ExtendedTabWidget::currentIndex() const {
    return m_pages->currentIndex();
}

int ExtendedTabWidget::count() const {
    return m_pages->count();
}

QWidget* ExtendedTabWidget::page(int index) const {
    return m_pages->widget(index);
}

QAbstractButton* ExtendedTabWidget::PageButton(int index) const {
    return m_buttons->button(index);
}

QStringList ExtendedTabWidget::pageTitleList() const {
    QStringList titles;
    for (int i = 0; i < count(); ++i)
        titles << m_pages->widget(i)->windowTitle();
    return titles;
}

QString ExtendedTabWidget::pageTitle() const {
    return m_pages->currentWidget() ? m_pages->currentWidget()->windowTitle() : QString();
}

QStringList ExtendedTabWidget::pageIconList() const {
    QStringList names;
    for (int i = 0; i < count(); ++i)
        names << m_pages->widget(i)->windowIcon().name();
    return names;
}

QIcon ExtendedTabWidget::pageIcon() const {
    return m_pages->currentWidget() ? m_pages->currentWidget()->windowIcon() : QIcon();
}

void ExtendedTabWidget::setPageTitleList(QStringList newTitleList) {
    m_titleList = newTitleList;
    for (QString& title : m_titleList)
        title = QCoreApplication::translate("ExtendedTabWidget", title.toLatin1().constData());
    // Only the first min(page count, list size) pages are renamed, and no pageTitleChanged is
    // emitted here.
    const int n = std::min(count(), int(m_titleList.size()));
    for (int i = 0; i < n; ++i) {
        if (QAbstractButton* button = PageButton(i))
            button->setText(m_titleList.at(i));
        m_pages->widget(i)->setWindowTitle(m_titleList.at(i));
    }
}

void ExtendedTabWidget::setPageTitle(QString newTitle) {
    if (count() == 0)
        return;
    setPageTitle(currentIndex(), newTitle);
}

void ExtendedTabWidget::setPageTitle(int index, QString title) {
    if (index < 0 || index >= count())
        return;
    if (QAbstractButton* button = PageButton(index))
        button->setText(title);
    m_pages->widget(index)->setWindowTitle(title);
    emit pageTitleChanged(title);
}

void ExtendedTabWidget::setPageIconList(QStringList newIconList) {
    // The list is kept even with no pages, so pages inserted later take their icons from it.
    m_iconList = newIconList;
    if (count() == 0)
        return;
    const int n = std::min(count(), int(m_iconList.size()));
    for (int i = 0; i < n; ++i) {
        const QIcon icon(m_iconList.at(i));
        if (QAbstractButton* button = PageButton(i))
            button->setIcon(icon);
        m_pages->widget(i)->setWindowIcon(icon);
    }
}

void ExtendedTabWidget::setPageIcon(QIcon newIcon) {
    if (count() == 0)
        return;
    if (QAbstractButton* button = PageButton(currentIndex()))
        button->setIcon(newIcon);
    m_pages->currentWidget()->setWindowIcon(newIcon);
    emit pageIconChanged(newIcon);
}

QSize ExtendedTabWidget::sizeHint() const {
    int width = 0;
    int height = 0;
    // Width and height are maximised separately, so buttons hinting 120x30 and 90x40 give 120x40;
    // the pages are not counted.
    for (QAbstractButton* button : m_buttons->buttons()) {
        width = std::max(width, button->sizeHint().width());
        height = std::max(height, button->sizeHint().height());
    }
    return QSize(width, height);
}

}  // namespace kestrivane
