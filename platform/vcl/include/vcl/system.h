// The base of the class-library look-alike: strings, exceptions, TObject and TComponent, string
// lists, event binding, points and rectangles.
//
// UnicodeString is QString. AnsiString is std::string in the programs' "ANSI code page", which is
// UTF-8: the implicit QString(const char*) decodes UTF-8, so handing a narrow buffer to a control's
// text is the 8-bit-to-control step of the original.
#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vcl {

using UnicodeString = QString;
using String = QString;
using AnsiString = std::string;

// Text in the code page (UTF-8) and back; UTF-16 for the wide-character buffers of the programs.
std::string ToAnsi(const QString& text);
QString ToUnicode(const std::string& text);
QString ToUnicode(const char* text);
std::u16string ToUtf16(const QString& text);

// The layer's exceptions. what() is the message in UTF-8.
class Exception : public std::exception {
public:
    explicit Exception(const QString& message);
    const QString& Message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

#define VCL_EXCEPTION(name)         \
    class name : public Exception { \
    public:                         \
        using Exception::Exception; \
    }
VCL_EXCEPTION(EConvertError);
VCL_EXCEPTION(EInvalidOperation);
VCL_EXCEPTION(EComponentError);
VCL_EXCEPTION(EThread);
VCL_EXCEPTION(EInvalidGridOperation);
VCL_EXCEPTION(EFCreateError);
VCL_EXCEPTION(EListError);
#undef VCL_EXCEPTION

// Leading blanks, an optional sign, decimal digits and nothing after them, within int32; anything
// else raises EConvertError "'<text>' is not a valid integer value".
int StrToInt(const QString& text);

struct TPoint {
    int X = 0;
    int Y = 0;
    TPoint() = default;
    TPoint(int x, int y) : X(x), Y(y) {}
    bool operator==(const TPoint& o) const { return X == o.X && Y == o.Y; }
    bool operator!=(const TPoint& o) const { return !(*this == o); }
};

// Right and bottom are outside the rectangle, as in the original.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    TRect() = default;
    TRect(int left, int top, int right, int bottom) : Left(left), Top(top), Right(right), Bottom(bottom) {}
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect& o) const {
        return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
    }
};
inline TRect Rect(int left, int top, int right, int bottom) {
    return TRect(left, top, right, bottom);
}
inline TPoint Point(int x, int y) {
    return TPoint(x, y);
}

class TObject {
public:
    TObject() = default;
    virtual ~TObject();
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;

    // The class name without namespaces ("TSDIAppForm").
    QString ClassName() const;
};

// Owner is lifetime: a component destroys the components it owns, the newest first. Names are
// unique among the components of one owner (compared without case); the empty name may repeat.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    QString Name() const { return m_name; }
    // EComponentError "A component named <name> already exists" for a name taken under the owner.
    void SetName(const QString& name);
    TComponent* Owner() const { return m_owner; }
    int ComponentCount() const { return int(m_components.size()); }
    TComponent* Components(int index) const;
    // The owned component of that name (without case), or null.
    TComponent* FindComponent(const QString& name) const;

protected:
    // Destroys the owned components, newest first (controls call it before their peer goes, so
    // children leave while their parent still stands).
    void DestroyComponents();

private:
    void Insert(TComponent* component);
    void Remove(TComponent* component);

    TComponent* m_owner;
    QString m_name;
    std::vector<TComponent*> m_components;
    bool m_destroying = false;
};

// A list of strings as the controls offer them (items of a combo or list box, lines of a memo).
// An index outside the list raises EListError on reading; Delete of a missing index does nothing.
class TStrings {
public:
    virtual ~TStrings();
    virtual int Count() const = 0;
    virtual QString Strings(int index) const = 0;
    virtual void Insert(int index, const QString& text) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    // Replaces the string at index (EListError outside the list).
    virtual void SetStrings(int index, const QString& text);

    int Add(const QString& text);
    int IndexOf(const QString& text) const;
    QString operator[](int index) const { return Strings(index); }
    // The lines, each followed by a line break.
    QString Text() const;

protected:
    [[noreturn]] static void RaiseIndex(int index);
};

// A string list in memory, for controls that build their own peers from it; changes call back.
class TStringList : public TStrings {
public:
    explicit TStringList(std::function<void()> onChange = nullptr) : m_onChange(std::move(onChange)) {}
    int Count() const override { return int(m_items.size()); }
    QString Strings(int index) const override;
    void Insert(int index, const QString& text) override;
    void Delete(int index) override;
    void Clear() override;
    void SetStrings(int index, const QString& text) override;

private:
    void Changed();
    std::vector<QString> m_items;
    std::function<void()> m_onChange;
};

// Event types (an empty std::function is "no handler").
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Binds a handler method to its object, as the original's closures do:
//   ConnectButton->OnClick = Bind(this, &TSDIAppForm::ConnectButtonClick);
template <class T, class R, class... A>
std::function<R(A...)> Bind(T* object, R (T::*method)(A...)) {
    return [object, method](A... args) -> R { return (object->*method)(std::forward<A>(args)...); };
}

}  // namespace vcl
