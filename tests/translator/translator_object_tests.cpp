// The translator object: its settings, its IVistarImport methods but Import,
// and the class object and module lock count behind the exports.
#include "platform/registry.h"
#include "platform/winsvc.h"
#include "test_support.h"
#include "translator/gravolith_translator.h"
#include "translator/module.h"
#include "translator/registration.h"
#include "translator/settings.h"

using namespace translator;

namespace {

// Creates translators through the class object, as a host does, and checks the settings they pick
// up, the answers of their methods and the rules for unloading. Options are stored first and a
// Created is built afterwards, because a translator reads its settings at creation. Created owns
// one reference and gives it back at scope end. Tests must leave no object or server lock alive,
// since the module tests expect can_unload_now to start at S_OK.
void set_option(std::string_view name, std::string_view data)
{
    // The assertion leaves only this helper when it fails, not the test that called it.
    ASSERT_TRUE(platform::registry_transact([&](platform::RegistryTree& t) {
        t.set_value(kOptionKey, name, data);
        return true;
    }));
}

// Creates a translator the way a host does and releases it at scope end.
struct Created {
    Created()
    {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(get_class_object(CLSID_GravolithTranslator, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IVistarImport, reinterpret_cast<void**>(&import)), S_OK);
        // The new object lives on its own reference, so the factory is no longer needed.
        factory->Release();
    }
    ~Created()
    {
        // Null when creation failed, in which case there is no reference to give back.
        if (import != nullptr)
            import->Release();
    }
    // Reaches getters that the interface lacks. The unchecked downcast holds because this class id
    // yields GravolithTranslator objects.
    GravolithTranslator& object() { return *static_cast<GravolithTranslator*>(import); }
    IVistarImport* import = nullptr;
};

class TranslatorSettingsTest : public TranslatorTest {};

TEST_F(TranslatorSettingsTest, ReadsTheRegisteredDefaults)
{
    // The path is only stored; this call is here to write the option defaults.
    ASSERT_EQ(register_server("/a/lib.so"), S_OK);
    Created t;
    EXPECT_TRUE(t.object().use_default());
    EXPECT_FLOAT_EQ(t.object().precision(), 0.01f);
    EXPECT_EQ(t.object().schema_dir(), platform::current_directory() + "/GVSchema");
    EXPECT_FLOAT_EQ(t.object().point_tolerance(), 0.001f);
    EXPECT_FALSE(t.object().quiet());
}

TEST_F(TranslatorSettingsTest, OnlyATextOfExactlyZeroSelectsThePrecision)
{
    const struct {
        const char* stored;
        // The text is compared, not its number: "00" and " 0" are zero as numbers yet still mean
        // use the default, as does an empty text.
        bool use_default;
    } cases[] = {{"0", false}, {"1", true}, {"00", true}, {"no", true}, {"", true}, {" 0", true}};
    for (const auto& c : cases) {
        set_option("UseDefaultPrec", c.stored);
        // Built inside the loop so that each round reads the value just stored, and released
        // before the next.
        Created t;
        EXPECT_EQ(t.object().use_default(), c.use_default) << "UseDefaultPrec \"" << c.stored << "\"";
    }
}

TEST_F(TranslatorSettingsTest, PrecisionIsReadAsANumberTheWayAtofDoes)
{
    const struct {
        const char* stored;
        // Reading stops at the first character that cannot belong to a number, so "2.5mm" gives
        // 2.5. A text with no number at all gives 0, with no range check at creation.
        float precision;
    } cases[] = {{"0.5", 0.5f}, {"2.5mm", 2.5f}, {"abc", 0.0f}, {"", 0.0f}};
    for (const auto& c : cases) {
        set_option("Precision", c.stored);
        Created t;
        EXPECT_FLOAT_EQ(t.object().precision(), c.precision) << "Precision \"" << c.stored << "\"";
    }
}

TEST_F(TranslatorSettingsTest, AMissingValueTakesItsRegistrationDefault)
{
    // Only "UseDefaultPrec" stored: the other values are as registration writes them.
    set_option("UseDefaultPrec", "0");
    Created t;
    EXPECT_FALSE(t.object().use_default());
    EXPECT_FLOAT_EQ(t.object().precision(), 0.01f);
    EXPECT_EQ(t.object().schema_dir(), platform::current_directory() + "/GVSchema");

    // Now the other way round: the precision is stored and the flag is missing, so the flag must
    // fall back to on. Only the new object u is judged, since t keeps what it read.
    set_option("Precision", "3");
    ASSERT_TRUE(platform::registry_transact([](platform::RegistryTree& tree) { return tree.delete_value(kOptionKey, "UseDefaultPrec"); }));
    Created u;
    EXPECT_TRUE(u.object().use_default());
    EXPECT_FLOAT_EQ(u.object().precision(), 3.0f);
}

TEST_F(TranslatorSettingsTest, ALongSchemaDirectoryIsKeptWhole)
{
    // 2006 bytes in all, enough to expose a reader that cuts the value to a small fixed buffer.
    const std::string dir = "/data/" + std::string(2000, 's');
    set_option("SchemaDir", dir);
    Created t;
    EXPECT_EQ(t.object().schema_dir(), dir);
}

TEST_F(TranslatorSettingsTest, SettingsAreReadAtCreationOnly)
{
    set_option("Precision", "1.5");
    // Both objects are alive at the end, so the later store is shown not to reach the earlier one.
    Created before;
    set_option("Precision", "4");
    Created after;
    EXPECT_FLOAT_EQ(before.object().precision(), 1.5f);
    EXPECT_FLOAT_EQ(after.object().precision(), 4.0f);
}

class TranslatorMethodsTest : public TranslatorTest {};

TEST_F(TranslatorMethodsTest, AnswerWithTheirValuesAndErrCodes)
{
    Created t;
    // 77 is a marker that differs from the expected code 1, so it shows whether a method wrote
    // err. It is set again before each check that relies on it.
    int err = 77;
    int version = 0;
    EXPECT_EQ(t.import->GetVersion(&version, &err), S_OK);
    EXPECT_EQ(version, 2);
    EXPECT_EQ(err, 1);

    err = 77;
    EXPECT_EQ(t.import->SetPointTolerance(0.25f, &err), S_OK);
    EXPECT_EQ(err, 1);
    EXPECT_FLOAT_EQ(t.object().point_tolerance(), 0.25f);

    err = 77;
    EXPECT_EQ(t.import->SetQuietMode(1, &err), S_OK);
    EXPECT_EQ(err, 1);
    EXPECT_TRUE(t.object().quiet());

    // These two leave errCode alone.
    err = 77;
    // Accepted with S_OK but without effect: the precision is still 0.01 at the end of the test,
    // not 3.
    EXPECT_EQ(t.import->SetPrecisionFactor(3.0f, &err), S_OK);
    BstrHolder dir(bstr_from_utf8("/tmp"));
    EXPECT_EQ(t.import->SetLogDir(dir.get(), &err), S_OK);
    EXPECT_EQ(err, 77);
    EXPECT_FLOAT_EQ(t.object().precision(), 0.01f);
}

TEST_F(TranslatorMethodsTest, GetDescriptionHandsOutAFreshStringEachCall)
{
    Created t;
    int err = 0;
    BstrHolder first, second;
    ASSERT_EQ(t.import->GetDescription(first.out(), &err), S_OK);
    ASSERT_EQ(t.import->GetDescription(second.out(), &err), S_OK);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(utf8_from_bstr(first.get()), "Gravolith Files");
    EXPECT_EQ(utf8_from_bstr(second.get()), "Gravolith Files");
    // The pointers must differ because the caller owns each string handed out; a shared one would
    // be freed by two holders.
    EXPECT_NE(first.get(), second.get());
}

TEST_F(TranslatorMethodsTest, SetupRunsTheOptionsForm)
{
    // One scripted line is enough: "c" makes the form return on its first pass through the loop.
    platform::ScriptedConsole console({"c"});
    platform::set_dialog_console(&console);
    Created t;
    int err = 77;
    EXPECT_EQ(t.import->Setup(&err), S_OK);
    // The console is a local object, so the pointer to it is taken back before it goes out of
    // scope.
    platform::set_dialog_console(nullptr);
    EXPECT_EQ(err, 77);
    EXPECT_NE(console.output().find("Gravolith Import Options"), std::string::npos);
}

class ModuleTest : public TranslatorTest {};

TEST_F(ModuleTest, TheClassObjectServesOnlyTheTranslatorClass)
{
    // Starts as a non-null value so that the null check below proves the failing call cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(get_class_object(IID_IVistarImport, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // The class object is a factory, not a translator; translator interfaces are reached through
    // CreateInstance.
    EXPECT_EQ(get_class_object(CLSID_GravolithTranslator, IID_IVistarImport, &object), E_NOINTERFACE);
    EXPECT_EQ(get_class_object(CLSID_GravolithTranslator, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ModuleTest, RefusesAggregationAndUnknownInterfaces)
{
    IClassFactory* factory = nullptr;
    // Asks for IUnknown but uses the result as the factory, which needs both interfaces to start
    // at the same address.
    ASSERT_EQ(get_class_object(CLSID_GravolithTranslator, IID_IUnknown, reinterpret_cast<void**>(&factory)), S_OK);
    void* object = nullptr;
    // Any non-null outer object asks for aggregation; the factory merely serves as one at hand.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IVistarImport, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // Neither refused creation may leave an object counted. The factory is still held here, so a
    // reference to the class object does not count either.
    EXPECT_EQ(can_unload_now(), S_OK);
}

TEST_F(ModuleTest, ObjectsAndServerLocksKeepTheLibraryLoaded)
{
    EXPECT_EQ(can_unload_now(), S_OK);
    {
        Created t;
        EXPECT_EQ(can_unload_now(), S_FALSE);
        IUnknown* unknown = nullptr;
        ASSERT_EQ(t.import->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
        // Gives back only the reference QueryInterface added; the one in t keeps the object alive,
        // hence S_FALSE again.
        unknown->Release();
        EXPECT_EQ(can_unload_now(), S_FALSE);
    }
    EXPECT_EQ(can_unload_now(), S_OK);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(get_class_object(CLSID_GravolithTranslator, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    factory->LockServer(1);
    EXPECT_EQ(can_unload_now(), S_FALSE);
    // Each lock needs its unlock. One left over would keep can_unload_now at S_FALSE for later
    // tests in the same process.
    factory->LockServer(0);
    EXPECT_EQ(can_unload_now(), S_OK);
}

} // namespace
