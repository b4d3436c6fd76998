// COM stand-in: GUID text forms, the class table behind CoCreateInstance,
// BSTR layout and the UTF-8 <-> UTF-16 conversions.
#include "platform/com.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// GUIDs

constexpr GUID SAMPLE_GUID = {0x2AD66DAF, 0x2636, 0x11D2, {0x8D, 0x2E, 0x4C, 0x6D, 0x56, 0x00, 0x00, 0x0A}};

// Braces may be left out and either letter case is accepted. g starts zeroed, so a parser that
// reported success without writing the value would still fail the comparison.
TEST(Guid, ParsesEveryAcceptedSpellingToTheSameValue)
{
    const char* spellings[] = {
        "{2AD66DAF-2636-11D2-8D2E-4C6D5600000A}",
        "2AD66DAF-2636-11D2-8D2E-4C6D5600000A",
        "{2ad66daf-2636-11d2-8d2e-4c6d5600000a}",
        "{2Ad66dAF-2636-11d2-8D2e-4c6D5600000A}",
    };
    for (const char* text : spellings) {
        GUID g{};
        EXPECT_TRUE(guid_from_string(text, g)) << text;
        EXPECT_EQ(g, SAMPLE_GUID) << text;
    }
}

TEST(Guid, FormatsInUpperCaseWithBracesAndRoundTrips)
{
    EXPECT_EQ(guid_to_string(SAMPLE_GUID), "{2AD66DAF-2636-11D2-8D2E-4C6D5600000A}");
    // Leading zeros are kept, so a first field of 0 prints as eight digits. The last eight bytes
    // are split two and six, as C000 and 000000000046.
    EXPECT_EQ(guid_to_string(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(guid_to_string(IID_IClassFactory), "{00000001-0000-0000-C000-000000000046}");
    const GUID all_ones = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    for (const GUID& g : {SAMPLE_GUID, IID_IUnknown, IID_IClassFactory, all_ones}) {
        GUID back{};
        ASSERT_TRUE(guid_from_string(guid_to_string(g), back));
        EXPECT_EQ(back, g);
    }
}

TEST(Guid, EqualityLooksAtEveryByte)
{
    // A GUID is 4 + 2 + 2 + 8 = 16 bytes with no padding, so flipping the low bit at each offset
    // in turn touches every field and each element of the final array.
    for (int byte = 0; byte < 16; ++byte) {
        GUID other = SAMPLE_GUID;
        reinterpret_cast<unsigned char*>(&other)[byte] ^= 1;
        EXPECT_FALSE(other == SAMPLE_GUID) << "byte " << byte;
    }
}

TEST(Guid, RejectsMalformedTextAndLeavesTheOutputAlone)
{
    // Length alone cannot tell some of these apart from good text. The dashless one has 36 digits,
    // so with its braces it is 38 characters like a well-formed GUID, and the moved dash leaves
    // the length at 38 too.
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"empty", ""},
        {"braces only", "{}"},
        {"opening brace only", "{2AD66DAF-2636-11D2-8D2E-4C6D5600000A"},
        {"closing brace only", "2AD66DAF-2636-11D2-8D2E-4C6D5600000A}"},
        {"one digit short", "{2AD66DAF-2636-11D2-8D2E-4C6D5600000}"},
        {"one digit long", "{2AD66DAF-2636-11D2-8D2E-4C6D5600000AB}"},
        {"dash moved", "{2AD66DA-F2636-11D2-8D2E-4C6D5600000A}"},
        {"no dashes", "{2AD66DAF263611D28D2E4C6D5600000A0000}"},
        {"non-hex digit", "{2AD66DAG-2636-11D2-8D2E-4C6D5600000A}"},
        {"sign inside", "{+AD66DAF-2636-11D2-8D2E-4C6D5600000A}"},
        {"space inside", "{2AD66DAF-2636-11D2-8D2E-4C6D5600 00A}"},
        {"leading space", " {2AD66DAF-2636-11D2-8D2E-4C6D5600000A}"},
        {"double closing brace", "{2AD66DAF-2636-11D2-8D2E-4C6D5600000A}}"},
    };
    for (const auto& c : cases) {
        // Preloaded with a recognisable value, so that a parser which stored the leading fields
        // before meeting the bad character would be caught.
        GUID out = IID_IClassFactory;
        EXPECT_FALSE(guid_from_string(c.text, out)) << c.name;
        EXPECT_EQ(out, IID_IClassFactory) << c.name << ": output changed";
    }
    GUID out = IID_IClassFactory;
    // The explicit length of 38 carries the view past the null to the closing brace. Built from
    // the bare literal, the view would end at the null and test only a shortened text.
    EXPECT_FALSE(guid_from_string(std::string_view("{2AD66DAF-2636-11D2-8D2E-4C6D5600000\0}", 38), out))
        << "an embedded null is not a digit";
}

// ---------------------------------------------------------------------------
// The class table

// {6A1D1F52-0B6C-4B5E-9A51-8E3B0F0C7A01}
constexpr CLSID CLSID_TestWidget = {0x6A1D1F52, 0x0B6C, 0x4B5E, {0x9A, 0x51, 0x8E, 0x3B, 0x0F, 0x0C, 0x7A, 0x01}};
// {6A1D1F52-0B6C-4B5E-9A51-8E3B0F0C7A02}
constexpr IID IID_ITestWidget = {0x6A1D1F52, 0x0B6C, 0x4B5E, {0x9A, 0x51, 0x8E, 0x3B, 0x0F, 0x0C, 0x7A, 0x02}};

// Private interface of the tests. The protected, non-virtual destructor stops a caller from
// deleting through the interface pointer, so Release is the one way to let go of a widget.
struct ITestWidget : IUnknown {
    virtual int Maker() = 0;

protected:
    ~ITestWidget() = default;
};

// Raised by the widget's constructor and lowered by its destructor, so a value of 0 at the end of
// a test shows that no widget leaked. It is atomic because the threaded test creates and destroys
// widgets in parallel.
std::atomic<int> live_widgets{0};

// A widget is born with a count of 0, not 1, so its creator must call AddRef before anything can
// call Release. The private destructor keeps it on the heap, where Release deletes it when the
// count returns to 0.
class TestWidget final : public ITestWidget {
public:
    explicit TestWidget(int maker) : maker_(maker) { ++live_widgets; }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        // The pointer is stored as ITestWidget*, the type the tests cast the void* back to. Both
        // interfaces give the same address, and success hands the caller one reference.
        if (iid == IID_IUnknown || iid == IID_ITestWidget) {
            *object = static_cast<ITestWidget*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        // The result of the decrement is kept in a local. Once the object is deleted references_
        // can no longer be read, and reading it a second time could see another thread's change.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    int Maker() override { return maker_; }

private:
    ~TestWidget() { --live_widgets; }
    std::atomic<ULONG> references_{0};
    int maker_;
};

// A factory on the stack of a test; its reference count shows how many
// references the class table holds.
class TestWidgetFactory final : public IClassFactory {
public:
    // The id is passed on to each widget made here and comes back from Maker, which tells a test
    // which factory served a request.
    explicit TestWidgetFactory(int id) : id_(id) {}
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    // Nothing is deleted at 0, because the test owns the factory. The count is only a record of
    // who holds it.
    ULONG Release() override { return --references_; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        // The temporary reference brackets the query. On success the count goes 0, 1, 2, 1 and the
        // caller keeps the last one; on a refused interface it goes 0, 1, 0 and Release deletes
        // the widget. Without the AddRef, a refused widget would stay allocated with nobody to
        // free it.
        auto* widget = new TestWidget(id_);
        widget->AddRef();
        const HRESULT hr = widget->QueryInterface(iid, object);
        widget->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    ULONG references() const { return references_; }

private:
    int id_;
    std::atomic<ULONG> references_{1}; // the test's own
};

TEST(ClassTable, AnUnregisteredClassIsNotAvailable)
{
    // A non-null marker that is never dereferenced; it shows that the failing call itself writes
    // null to the output.
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    // The class is still unregistered here, so this also fixes the precedence: a null output
    // pointer is reported before the missing class.
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, nullptr), E_POINTER);
}

TEST(ClassTable, CreatesRegisteredClassesAndReleasesTheFactoryOnRevoke)
{
    TestWidgetFactory factory(7);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestWidget, &factory, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(factory.references(), 2u) << "the table holds one reference";

    void* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, &object), S_OK);
    ASSERT_NE(object, nullptr);
    auto* widget = static_cast<ITestWidget*>(object);
    EXPECT_EQ(widget->Maker(), 7);
    EXPECT_EQ(live_widgets.load(), 1);
    EXPECT_EQ(factory.references(), 2u) << "CoCreateInstance gives back the reference it took";
    // A result of 0 means the caller held the only reference, so CoCreateInstance kept none for
    // itself.
    EXPECT_EQ(widget->Release(), 0u);
    EXPECT_EQ(live_widgets.load(), 0);

    // The widget supports only IUnknown and ITestWidget, so its own query refuses this interface.
    // object still holds the address of the deleted widget, and the checks below show that it is
    // overwritten with null and that the rejected widget is destroyed.
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(live_widgets.load(), 0);

    // Any non-null IUnknown will do as the outer object; a second factory simply plays that part.
    TestWidgetFactory outer_object(0);
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, &outer_object, CLSCTX_INPROC_SERVER, IID_ITestWidget, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);

    // The revoke takes the count from 2 back to 1. It has to happen before the factory goes out of
    // scope, or the table would keep a pointer to a dead stack object.
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.references(), 1u);
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG) << "a cookie is revoked once";
    EXPECT_EQ(factory.references(), 1u);
}

// Two registrations of one class stand side by side under different cookies. Revoking the newer
// one uncovers the older, so the answers run 2, 1 and then -1 when none is left.
TEST(ClassTable, TheNewestRegistrationWinsUntilRevoked)
{
    TestWidgetFactory first(1), second(2);
    DWORD first_cookie = 0, second_cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestWidget, &first, &first_cookie), S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestWidget, &second, &second_cookie), S_OK);
    EXPECT_NE(first_cookie, second_cookie);

    // Gives -1 when no object can be made, which no factory id here equals. The maker is read
    // before Release, since that call destroys the widget.
    auto maker_of_new_widget = [] {
        void* object = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, &object)))
            return -1;
        auto* widget = static_cast<ITestWidget*>(object);
        const int maker = widget->Maker();
        widget->Release();
        return maker;
    };
    EXPECT_EQ(maker_of_new_widget(), 2);
    EXPECT_EQ(CoRevokeClassObject(second_cookie), S_OK);
    EXPECT_EQ(maker_of_new_widget(), 1);
    EXPECT_EQ(CoRevokeClassObject(first_cookie), S_OK);
    EXPECT_EQ(maker_of_new_widget(), -1);
    EXPECT_EQ(first.references(), 1u);
    EXPECT_EQ(second.references(), 1u);
}

TEST(ClassTable, RefusesNullArguments)
{
    TestWidgetFactory factory(1);
    DWORD cookie = 0;
    EXPECT_EQ(CoRegisterClassObject(CLSID_TestWidget, nullptr, &cookie), E_POINTER);
    EXPECT_EQ(CoRegisterClassObject(CLSID_TestWidget, &factory, nullptr), E_POINTER);
    // Neither refused registration may leave a reference behind, so only the test's own remains.
    EXPECT_EQ(factory.references(), 1u);
    // 0 is never a valid cookie, which lets callers use it to mean not registered.
    EXPECT_EQ(CoRevokeClassObject(0), CO_E_OBJNOTREG);
}

// Eight threads run 200 rounds each, 1600 registrations of the same class. A thread's create call
// may be served by another thread's factory, so the test checks that each call succeeds and that
// the counts balance, not which maker answered.
TEST(ClassTable, ThreadsRegisterCreateAndRevokeConcurrently)
{
    constexpr int THREADS = 8, ROUNDS = 200;
    // Held by pointer because a factory contains an atomic and so cannot be copied or moved by the
    // vector. All are built before the first thread starts, and they outlive the threads.
    std::vector<std::unique_ptr<TestWidgetFactory>> factories;
    for (int t = 0; t < THREADS; ++t)
        factories.push_back(std::make_unique<TestWidgetFactory>(t));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < ROUNDS; ++r) {
                DWORD cookie = 0;
                if (CoRegisterClassObject(CLSID_TestWidget, factories[t].get(), &cookie) != S_OK)
                    ++failures;
                void* object = nullptr;
                // Some registration is always in the table while ours stands.
                if (CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, &object) != S_OK)
                    ++failures;
                else
                    static_cast<ITestWidget*>(object)->Release();
                if (CoRevokeClassObject(cookie) != S_OK)
                    ++failures;
            }
        });
    }
    // The totals below mean something only after every thread has finished its last Release and
    // revoke.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(live_widgets.load(), 0);
    for (const auto& factory : factories)
        EXPECT_EQ(factory->references(), 1u);
}

// ---------------------------------------------------------------------------
// BSTR

std::uint32_t byte_length_prefix(BSTR s)
{
    // A BSTR points at its first character, and the four bytes before that hold the text's length
    // in bytes, without the terminator. s must not be null. memcpy reads the prefix without
    // treating character storage as an integer object.
    std::uint32_t prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<const unsigned char*>(s) - 4, 4);
    return prefix;
}

TEST(Bstr, KeepsTheByteLengthBeforeTheTextAndANullAfterIt)
{
    BstrHolder s(SysAllocString(u"h\u00e9llo"));
    ASSERT_NE(s.get(), nullptr);
    // The length counts UTF-16 units: e acute takes one, so there are five units and a prefix of
    // 10 bytes. The terminator at index 5 is in neither figure.
    EXPECT_EQ(SysStringLen(s.get()), 5u);
    EXPECT_EQ(byte_length_prefix(s.get()), 10u);
    EXPECT_EQ(s.get()[5], u'\0');
    EXPECT_EQ(std::u16string_view(s.get()), u"h\u00e9llo");
}

TEST(Bstr, SysAllocStringLenCountsEmbeddedNullsAndZeroFillsWithoutText)
{
    const char16_t text[] = {u'a', 0, u'b', u'c'};
    BstrHolder s(SysAllocStringLen(text, 4));
    EXPECT_EQ(SysStringLen(s.get()), 4u);
    // Both views are given the length 4; without it they would stop at the null at index 1 and
    // compare only "a".
    EXPECT_EQ(std::u16string_view(s.get(), 4), std::u16string_view(text, 4));
    EXPECT_EQ(s.get()[4], u'\0');

    BstrHolder zeros(SysAllocStringLen(nullptr, 3));
    ASSERT_NE(zeros.get(), nullptr);
    EXPECT_EQ(SysStringLen(zeros.get()), 3u);
    // The loop runs to index 3 inclusive, to cover the terminator as well as the three characters.
    for (int i = 0; i <= 3; ++i)
        EXPECT_EQ(zeros.get()[i], u'\0');

    BstrHolder empty(SysAllocString(u""));
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_EQ(SysStringLen(empty.get()), 0u);
    EXPECT_EQ(byte_length_prefix(empty.get()), 0u);
}

TEST(Bstr, NullIsAnEmptyStringThatNeedsNoFreeing)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    EXPECT_EQ(utf8_from_bstr(nullptr), "");
    // 0x80000000 characters of two bytes make 0x100000000 bytes, which wraps to 0 in 32 bits. The
    // request must fail instead of yielding a tiny block with a huge length.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr) << "a byte length past 32 bits is refused";
}

TEST(Bstr, HolderFreesTheOldStringWhenReusedAsOutput)
{
    BstrHolder holder(bstr_from_utf8("first"));
    // out() empties the holder and gives the address of its own pointer, for functions that return
    // a BSTR through an argument. What is stored there is what get() then returns.
    BSTR* slot = holder.out();
    EXPECT_EQ(*slot, nullptr);
    *slot = bstr_from_utf8("second");
    EXPECT_EQ(utf8_from_bstr(holder.get()), "second");
}

// ---------------------------------------------------------------------------
// UTF-8 <-> UTF-16

TEST(Utf, WellFormedTextRoundTrips)
{
    // Worked example for the emoji, U+1F600: less 0x10000 it is 0xF600, whose upper ten bits 0x3D
    // give 0xD83D and lower ten bits 0x200 give 0xDE00. The euro literal is split before the 5
    // because a hex escape would otherwise take that digit in. The embedded-null strings need
    // explicit lengths for the same reason as their views below.
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"empty", "", u""},
        {"ASCII", "Part-1 mesh", u"Part-1 mesh"},
        {"two-byte e acute", "caf\xC3\xA9", u"caf\u00e9"},
        {"three-byte euro sign", "\xE2\x82\xAC" "5", u"\u20ac5"},
        {"last BMP character", "\xEF\xBF\xBF", u"\uffff"},
        {"four-byte emoji as a surrogate pair", "\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
        {"last code point", "\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
        {"embedded null", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"mixed", "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80y", std::u16string{u'x', 0xE9, 0x20AC, 0xD83D, 0xDE00, u'y'}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.name;
        EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8) << c.name;
        BstrHolder s(bstr_from_utf8(c.utf8));
        ASSERT_NE(s.get(), nullptr) << c.name;
        // The emoji counts as 2 here, since the length is in UTF-16 units and not in code points.
        EXPECT_EQ(SysStringLen(s.get()), c.utf16.size()) << c.name;
        EXPECT_EQ(std::u16string_view(s.get(), SysStringLen(s.get())), c.utf16) << c.name;
    }
}

TEST(Utf, IllFormedUtf8BecomesOneReplacementPerMaximalPart)
{
    const std::u16string R(1, u'\uFFFD');
    // A run of bytes that could still have begun a valid character becomes one U+FFFD: E2 82 is
    // such a run. E0 must be followed by A0 to BF, so in E0 80 80 the lead fails alone and each 80
    // is then stray, giving three. ED 80 to 9F and F4 80 to 8F set the same kind of limit, while
    // C0 and F5 can never lead. After F0 9F 98 decoding resumes at the next F0, so the good emoji
    // survives.
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"lone continuation byte", "a\x80z", u"a" + R + u"z"},
        {"byte FF", "\xFF", R},
        {"overlong slash C0 AF", "\xC0\xAF", R + R},
        {"overlong E0 80 80", "\xE0\x80\x80", R + R + R},
        {"encoded surrogate ED A0 80", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80", R + R + R + R},
        {"truncated three-byte at end", "\xE2\x82", R},
        {"truncated three-byte before ASCII", "\xE2\x82" "A", R + u"A"},
        {"truncated four-byte before a good one", "\xF0\x9F\x98\xF0\x9F\x98\x80", R + std::u16string{0xD83D, 0xDE00}},
        {"lead byte F5", "\xF5\x80", R + R},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.name;
}

TEST(Utf, UnpairedSurrogatesBecomeReplacementCharacters)
{
    const std::string R = "\xEF\xBF\xBD";
    // Only the unpaired unit is replaced. The letter after a lone high surrogate is kept, and a
    // reversed pair counts as two separate errors.
    const struct {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {"lone high surrogate", std::u16string{0xD800}, R},
        {"lone low surrogate", std::u16string{0xDC00}, R},
        {"high surrogate before a letter", std::u16string{0xD83D, u'A'}, R + "A"},
        {"pair in the wrong order", std::u16string{0xDE00, 0xD83D}, R + R},
        {"high surrogate at the end after a pair", std::u16string{0xD83D, 0xDE00, 0xD83D}, "\xF0\x9F\x98\x80" + R},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8) << c.name;
}

TEST(Utf, Utf8FromBstrStopsAtTheFirstNullAndTakesPlainText)
{
    // A plain literal has no length prefix, so the function has to look for the terminating null
    // and must not read the four bytes before the text. That is why the five-character string
    // below comes back as "ab".
    EXPECT_EQ(utf8_from_bstr(u"plain \u00e9"), "plain \xC3\xA9");
    BstrHolder s(bstr_from_utf8(std::string("ab\0cd", 5)));
    EXPECT_EQ(SysStringLen(s.get()), 5u);
    EXPECT_EQ(utf8_from_bstr(s.get()), "ab");
    BstrHolder empty(bstr_from_utf8(""));
    ASSERT_NE(empty.get(), nullptr) << "empty text gives an empty BSTR, not null";
    EXPECT_EQ(SysStringLen(empty.get()), 0u);
}

// A file name is bytes: a Latin-1 name, stray continuation bytes, overlong
// forms and encoded surrogates come back byte for byte, while well-formed
// UTF-8 reads as the same text as ever.
TEST(Utf, FileNamesKeepEveryByteThroughABstr)
{
    // A byte outside any well-formed sequence is carried as the lone surrogate 0xDC00 plus the
    // byte, so E9 becomes 0xDCE9 and goes back to E9. Each byte gets its own unit: the truncated
    // F0 9F 98 gives three, where ordinary text conversion gives a single U+FFFD. Only bytes from
    // 80 up are carried this way, so 0xDC41 in the last check is not turned into "A".
    const struct {
        const char* name;
        std::string bytes;
        std::u16string utf16; // empty: not checked
    } cases[] = {
        {"ASCII", "/models/cube.x_t", u"/models/cube.x_t"},
        {"UTF-8 e acute", "caf\xC3\xA9.x_t", u"caf\u00e9.x_t"},
        {"Latin-1 e acute", "caf\xE9.x_t", std::u16string{u'c', u'a', u'f', 0xDCE9, u'.', u'x', u'_', u't'}},
        {"a lead byte before a good sequence", "\xE2\xC3\xA9", std::u16string{0xDCE2, 0xE9}},
        {"truncated four-byte before a good one", "\xF0\x9F\x98\xF0\x9F\x98\x80",
         std::u16string{0xDCF0, 0xDC9F, 0xDC98, 0xD83D, 0xDE00}},
        {"overlong and surrogate forms", "\xC0\xAF\xED\xA0\x80", {}},
        {"every byte from 1 to 255", [] {
             // In rising order no lead byte is followed by a continuation byte, so all 128 bytes
             // from 80 to FF take the escaped path. 0 is left out because it would end the name.
             std::string all;
             for (int b = 1; b < 256; ++b)
                 all.push_back(static_cast<char>(b));
             return all;
         }(), {}},
    };
    for (const auto& c : cases) {
        BstrHolder s(bstr_from_file_name(c.bytes));
        ASSERT_NE(s.get(), nullptr) << c.name;
        if (!c.utf16.empty()) {
            EXPECT_EQ(std::u16string_view(s.get(), SysStringLen(s.get())), c.utf16) << c.name;
        }
        // The way back is checked for every case, including those whose UTF-16 form is not spelled
        // out.
        EXPECT_EQ(file_name_from_bstr(s.get()), c.bytes) << c.name;
    }
    // Lone surrogates that stand for no byte read as U+FFFD, as text does.
    EXPECT_EQ(file_name_from_bstr(std::u16string{0xD800, u'b', 0xDC41}.c_str()), "\xEF\xBF\xBD" "b" "\xEF\xBF\xBD");
}

} // namespace
