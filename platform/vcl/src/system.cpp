/*
 * Converts QString to and from UTF-8 and UTF-16, parses integers strictly, and implements an owner
 * tree of components and a list of strings. A component registers with its owner when constructed,
 * and an owner deletes its children from the back of its list when destroyed. TStrings builds Add,
 * IndexOf, Text and SetStrings on the virtual Count, Strings, Insert and Delete. TStringList keeps
 * its items in a vector and fires its change callback after each edit.
 */
#include "vcl/system.h"

#include <cxxabi.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "os/codepage.h"

namespace vcl {

// The result is UTF-8, converted from the QString's UTF-16 code units.
std::string ToAnsi(const QString& text) {
    return os::Utf16ToUtf8(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

QString ToUnicode(const std::string& text) {
    const std::u16string wide = os::Utf8ToUtf16(text);
    return QString::fromUtf16(wide.data(), int(wide.size()));
}

// A null pointer yields an empty QString rather than being read.
QString ToUnicode(const char* text) {
    return text ? ToUnicode(std::string(text)) : QString();
}

std::u16string ToUtf16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

Exception::Exception(const QString& message) : m_message(message), m_utf8(ToAnsi(message)) {}

int StrToInt(const QString& text) {
    const std::string narrow = ToAnsi(text);
    const char* p = narrow.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    // The first character after an optional sign must be a digit, so "+ 5", "" and "-" fail before
    // strtoll runs, since strtoll would skip that inner space or return 0.
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    bool valid = *digits >= '0' && *digits <= '9';
    long long value = 0;
    if (valid) {
        // Cleared first because strtoll reports overflow only through ERANGE.
        errno = 0;
        char* end = nullptr;
        value = std::strtoll(p, &end, 10);
        // Trailing text or an out-of-range value fails: " -12" gives -12, while "12a" stops at 'a'
        // and "3000000000" exceeds INT_MAX.
        valid = errno == 0 && *end == '\0' && value >= INT_MIN && value <= INT_MAX;
        // strtoll also reads hexadecimal prefixes only with base 0; base 10 stops at "x".
    }
    if (!valid)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return int(value);
}

TObject::~TObject() = default;

QString TObject::ClassName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    // If demangling fails, the raw typeid name is used.
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    // Only the part after the last "::" is kept, so "vcl::TStringList" becomes "TStringList".
    const int colon = name.lastIndexOf(QStringLiteral("::"));
    return colon >= 0 ? name.mid(colon + 2) : name;
}

TComponent::TComponent(TComponent* owner) : m_owner(owner) {
    if (m_owner)
        m_owner->Insert(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (m_owner)
        m_owner->Remove(this);
}

void TComponent::DestroyComponents() {
    // Each child's owner is cleared before it is deleted, so its destructor skips Remove. The flag
    // also makes any other Remove call a no-op while the list is being emptied.
    m_destroying = true;
    while (!m_components.empty()) {
        TComponent* last = m_components.back();
        m_components.pop_back();
        last->m_owner = nullptr;
        delete last;
    }
    m_destroying = false;
}

void TComponent::SetName(const QString& name) {
    if (name == m_name)
        return;
    // Empty names and unowned components skip the check. Matching is case-insensitive, so "Edit1"
    // and "edit1" clash.
    if (m_owner && !name.isEmpty()) {
        TComponent* other = m_owner->FindComponent(name);
        if (other && other != this)
            throw EComponentError(QStringLiteral("A component named %1 already exists").arg(name));
    }
    m_name = name;
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_components[size_t(index)];
}

TComponent* TComponent::FindComponent(const QString& name) const {
    if (name.isEmpty())
        return nullptr;
    for (TComponent* c : m_components)
        if (c->m_name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

void TComponent::Insert(TComponent* component) {
    // Nothing stops the same component from being added twice.
    m_components.push_back(component);
}

void TComponent::Remove(TComponent* component) {
    if (m_destroying)
        return;
    for (auto it = m_components.begin(); it != m_components.end(); ++it) {
        if (*it == component) {
            m_components.erase(it);
            return;
        }
    }
}

TStrings::~TStrings() = default;

void TStrings::RaiseIndex(int index) {
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

void TStrings::SetStrings(int index, const QString& text) {
    if (index < 0 || index >= Count())
        RaiseIndex(index);
    // This generic path costs two edits, while TStringList overrides it with a single in-place
    // assignment and one Changed call.
    Delete(index);
    Insert(index, text);
}

int TStrings::Add(const QString& text) {
    const int index = Count();
    Insert(index, text);
    return index;
}

int TStrings::IndexOf(const QString& text) const {
    const int count = Count();
    for (int i = 0; i < count; ++i)
        if (Strings(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TStrings::Text() const {
    QString text;
    const int count = Count();
    for (int i = 0; i < count; ++i)
        text += Strings(i) + QStringLiteral("\r\n");
    return text;
}

QString TStringList::Strings(int index) const {
    if (index < 0 || index >= Count())
        RaiseIndex(index);
    return m_items[size_t(index)];
}

void TStringList::Insert(int index, const QString& text) {
    // An index equal to Count is allowed, which is how Add appends.
    if (index < 0 || index > Count())
        RaiseIndex(index);
    m_items.insert(m_items.begin() + index, text);
    Changed();
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count())
        return;
    m_items.erase(m_items.begin() + index);
    Changed();
}

void TStringList::Clear() {
    m_items.clear();
    Changed();
}

void TStringList::SetStrings(int index, const QString& text) {
    if (index < 0 || index >= Count())
        RaiseIndex(index);
    m_items[size_t(index)] = text;
    Changed();
}

void TStringList::Changed() {
    if (m_onChange)
        m_onChange();
}

}  // namespace vcl
