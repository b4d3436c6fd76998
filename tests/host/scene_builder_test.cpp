// The host's scene builder, driven through its interface slots the way the
// translator drives it, must end with the scene those calls describe.
#include "host/scene_builder.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using host::Colour;
using host::Scene;

// One triangle whose first position coordinate is `tag`, so that tests can
// tell triangles apart after they have been sorted into faces.
struct TriangleData {
    // Three corners of x, y and z, one after another; `normals` has one normal per corner in the
    // same order.
    float positions[9];
    float normals[9];
};

// Tag 7 gives the corners (7, 0, 0), (1, 0, 0) and (0, 1, 0), with every normal along +z. Tests
// read the tag back from `positions[0]`; whole numbers as large as those used here are exact in a
// float, so they compare with EXPECT_EQ.
TriangleData triangle_tagged(float tag)
{
    return {{tag, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}};
}

// A builder made by the factory, as CoCreateInstance makes it for the
// translator, and the factory to read the scene back from.
class BuilderFixture : public ::testing::Test {
protected:
    // Leaves the fixture with one reference to the factory and one to the builder. The cast from
    // void* is right because IHostSceneBuilder is the very interface that was asked for.
    void SetUp() override
    {
        factory_ = new host::SceneBuilderFactory;
        void* object = nullptr;
        ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IHostSceneBuilder, &object), S_OK);
        builder_ = static_cast<IHostSceneBuilder*>(object);
    }
    void TearDown() override
    {
        // Null when `scene()` has already released the builder, or when SetUp failed to make one.
        if (builder_)
            builder_->Release();
        factory_->Release();
    }

    // What the translator does before any part: scene, root, link, name,
    // point tolerance (with a handle it has not set: 0).
    int make_root(const std::string& title)
    {
        int scene = 0, root = 0;
        builder_->NewScene(&scene, &result_);
        builder_->NewRoot(&root, &result_);
        // The child comes first and the parent second, here and in `make_part`.
        builder_->AttachChild(root, scene, &result_);
        BstrHolder name(bstr_from_utf8(title));
        builder_->SetName(root, name.get(), &result_);
        builder_->SetPointTolerance(0, 0.001f, &result_);
        return root;
    }

    // A group becomes a part of the scene and its mesh holds the faces, so the helpers need both
    // handles: faces go to `mesh`, the part's colour and info text to `group`.
    struct PartHandles {
        int mesh;
        int group;
    };

    // Makes a group with one mesh and hangs it under the root; without that last link the group
    // would be no part of the scene. `n` serves only for the name, which both get: 1 gives
    // `Part-1` for the part and for its mesh.
    PartHandles make_part(int root, int n)
    {
        PartHandles part{};
        builder_->NewMesh(&part.mesh, &result_);
        builder_->NewGroup(&part.group, &result_);
        builder_->AddMeshToGroup(part.group, part.mesh, &result_);
        builder_->AttachChild(part.group, root, &result_);
        BstrHolder name(bstr_from_utf8("Part-" + std::to_string(n)));
        builder_->SetName(part.group, name.get(), &result_);
        builder_->SetName(part.mesh, name.get(), &result_);
        return part;
    }

    // One face: its triangles, then its colour twice, then its end.
    void add_face(int mesh, const std::vector<float>& tags, Colour colour)
    {
        // The colour must come between BeginFace and EndFace, since a colour sent after the end
        // changes nothing.
        builder_->BeginFace(mesh, &result_);
        for (float tag : tags) {
            const TriangleData t = triangle_tagged(tag);
            builder_->AddTriangle(mesh, t.positions, t.normals, &result_);
        }
        builder_->SetMeshColour(mesh, colour.red, colour.green, colour.blue, &result_);
        builder_->SetMeshColourAlt(mesh, colour.red, colour.green, colour.blue, &result_);
        builder_->EndFace(mesh, &result_);
    }

    // Closes a part made by `make_part`. The group's colour becomes the part's own colour, apart
    // from those of its faces; the tests pass the colour of the last face.
    void end_part(PartHandles part, Colour last_colour, const std::string& info)
    {
        builder_->SetGroupColour(part.group, last_colour.red, last_colour.green, last_colour.blue, &result_);
        builder_->SetGroupColourAlt(part.group, last_colour.red, last_colour.green, last_colour.blue, &result_);
        int value = -1;
        builder_->QueryValue(&value, &result_);
        BstrHolder text(bstr_from_utf8(info));
        builder_->SetInfoText(part.group, text.get(), &result_);
    }

    // Ends the building and hands back the finished scene, so it is called once, after the last
    // builder call. The pointer is cleared so that TearDown does not release the builder a second
    // time. If there is no scene the test is marked as failed and goes on with an empty one,
    // because an ASSERT macro cannot be used in a function that returns a value.
    Scene scene()
    {
        builder_->Release();
        builder_ = nullptr;
        auto taken = factory_->take_newest_scene();
        EXPECT_TRUE(taken.has_value());
        return taken.value_or(Scene{});
    }

    host::SceneBuilderFactory* factory_ = nullptr;
    IHostSceneBuilder* builder_ = nullptr;
    // Receives the extra result each interface call writes; the tests look at the returned HRESULT
    // or at the scene instead.
    int result_ = 0;
};

// The tolerance was sent with handle 0, and must still arrive as the scene's own.
TEST_F(BuilderFixture, RootCallsAloneGiveANamedSceneWithNoParts)
{
    make_root("bracket.x_t");
    const Scene built = scene();
    EXPECT_EQ(built.name, "bracket.x_t");
    EXPECT_TRUE(built.parts.empty());
    // Must hold before the next line looks inside the optional.
    ASSERT_TRUE(built.point_tolerance.has_value());
    EXPECT_FLOAT_EQ(*built.point_tolerance, 0.001f);
}

TEST_F(BuilderFixture, TwoPartsKeepTheirNamesFacesColoursAndOrder)
{
    const int root = make_root("two.x_t");
    const Colour red{1, 0, 0}, green{0, 1, 0}, blue{0, 0, 1};

    // The first part has two faces of different colours and sizes, so that a triangle or colour
    // put into the wrong face shows.
    const auto first = make_part(root, 1);
    add_face(first.mesh, {1, 2}, red);
    add_face(first.mesh, {3}, green);
    end_part(first, green, "File Type = GRAVOLITH");

    const auto second = make_part(root, 2);
    add_face(second.mesh, {4, 5, 6}, blue);
    end_part(second, blue, "second");

    const Scene built = scene();
    // Sizes are asserted and not just expected, as the indexing that follows relies on them.
    ASSERT_EQ(built.parts.size(), 2u);

    const host::Part& p1 = built.parts[0];
    EXPECT_EQ(p1.name, "Part-1");
    ASSERT_EQ(p1.meshes.size(), 1u);
    EXPECT_EQ(p1.meshes[0].name, "Part-1");
    ASSERT_EQ(p1.meshes[0].faces.size(), 2u);
    const host::Face& f1 = p1.meshes[0].faces[0];
    ASSERT_EQ(f1.triangles.size(), 2u);
    EXPECT_EQ(f1.triangles[0].positions[0], 1);
    EXPECT_EQ(f1.triangles[1].positions[0], 2);
    EXPECT_EQ(f1.colour, red);
    EXPECT_EQ(p1.meshes[0].faces[1].colour, green);
    // This is the colour given to the group in `end_part`, not the red of the first face.
    EXPECT_EQ(p1.colour, green);
    EXPECT_EQ(p1.info_text, "File Type = GRAVOLITH");

    const host::Part& p2 = built.parts[1];
    EXPECT_EQ(p2.name, "Part-2");
    ASSERT_EQ(p2.meshes.size(), 1u);
    ASSERT_EQ(p2.meshes[0].faces.size(), 1u);
    EXPECT_EQ(p2.meshes[0].faces[0].triangles.size(), 3u);
    EXPECT_EQ(p2.meshes[0].faces[0].colour, blue);
    EXPECT_EQ(p2.info_text, "second");
}

TEST_F(BuilderFixture, TriangleKeepsPositionsAndNormalsAsGiven)
{
    const int root = make_root("t");
    const auto part = make_part(root, 1);
    // The values differ from one another and are exact in a float, and the three normals differ
    // too, so a swapped corner or any rounding shows in the comparison.
    const float positions[9] = {1.5f, -2, 3, 4, 5, 6, 7, 8, 9.25f};
    const float normals[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    builder_->BeginFace(part.mesh, &result_);
    builder_->AddTriangle(part.mesh, positions, normals, &result_);
    builder_->EndFace(part.mesh, &result_);

    const Scene built = scene();
    // `at` throws when a level is empty, which fails the test instead of reading past the end.
    const host::Triangle& t = built.parts.at(0).meshes.at(0).faces.at(0).triangles.at(0);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(t.positions[static_cast<std::size_t>(i)], positions[i]) << "position " << i;
        EXPECT_EQ(t.normals[static_cast<std::size_t>(i)], normals[i]) << "normal " << i;
    }
}

// A face's triangles take room for about as many as it holds: a file of
// many small faces (a block's six sides of two triangles) takes room for
// at most a few each, and faces alike one after another (a plate's holes)
// each take room for their own. Every triangle is kept in order as
// the room grows.
TEST_F(BuilderFixture, FacesTakeRoomForAboutTheTrianglesTheyHold)
{
    // The limits are on capacity, not size. The first case may take 24,000 for its 12,000
    // triangles, the second 70,256 for 70,000, so faces of 70 may hardly take more than they hold.
    // In the third the large face may take four times its size, but its small neighbours must not
    // take room on its scale.
    const struct {
        const char* name;
        std::vector<std::size_t> faces; // the triangles of each face, in order
        std::size_t most_room;          // the room, in triangles, all of them take at most
    } cases[] = {
        {"6,000 faces of two", std::vector<std::size_t>(6000, 2), 6000 * 4},
        {"1,000 faces of 70", std::vector<std::size_t>(1000, 70), 1000 * 70 + 256},
        {"a face of 5,000 among faces of 3", {3, 3, 5000, 3, 3}, 5000 * 4 + 4 * 3 + 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh builder per case, from a fresh factory.
        if (builder_)
            builder_->Release();
        factory_->Release();
        factory_ = new host::SceneBuilderFactory;
        void* object = nullptr;
        ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IHostSceneBuilder, &object), S_OK);
        builder_ = static_cast<IHostSceneBuilder*>(object);
        const auto part = make_part(make_root("faces"), 1);
        // Runs on from face to face, so each triangle of a case has its own number and the check
        // below can follow the order through the whole mesh.
        float tag = 0;
        for (const std::size_t triangles : c.faces) {
            builder_->BeginFace(part.mesh, &result_);
            for (std::size_t t = 0; t < triangles; ++t) {
                const TriangleData data = triangle_tagged(tag++);
                builder_->AddTriangle(part.mesh, data.positions, data.normals, &result_);
            }
            builder_->EndFace(part.mesh, &result_);
        }
        // Taken and moved, not copied: a copy's room is its size.
        builder_->Release();
        builder_ = nullptr;
        // `scene()` will not do here, as its value_or copies the scene.
        std::optional<Scene> taken = factory_->take_newest_scene();
        ASSERT_TRUE(taken.has_value());
        // Moving hands over the vectors' own storage, so their capacity is still what the builder
        // gave them.
        const Scene built = std::move(*taken);
        const std::vector<host::Face>& faces = built.parts.at(0).meshes.at(0).faces;
        ASSERT_EQ(faces.size(), c.faces.size());
        std::size_t room = 0;
        // Counts as `tag` did when the triangles were sent; one lost, doubled or out of place
        // breaks the match from there on.
        float next = 0;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            ASSERT_EQ(faces[f].triangles.size(), c.faces[f]) << "face " << f;
            for (const host::Triangle& t : faces[f].triangles)
                ASSERT_EQ(t.positions[0], next++) << "face " << f;
            // Adds up room and not triangles; room left unused at the end of a face counts against
            // the limit.
            room += faces[f].triangles.capacity();
        }
        EXPECT_LE(room, c.most_room);
    }
}

// The factory may take the scene while the translator still holds the
// builder: the triangles go with the scene, and the builder stays sound (a
// colour for the face that went is refused; a new triangle opens a face).
TEST_F(BuilderFixture, ASceneTakenWhileTheBuilderIsHeldLeavesTheBuilderSound)
{
    // The factory is asked directly in this test because `scene()` would release the builder
    // first. TearDown releases it afterwards.
    const PartHandles part = make_part(make_root("a.x_t"), 1);
    builder_->BeginFace(part.mesh, &result_);
    const TriangleData t = triangle_tagged(7);
    builder_->AddTriangle(part.mesh, t.positions, t.normals, &result_);

    const auto taken = factory_->take_newest_scene();
    ASSERT_TRUE(taken.has_value());
    ASSERT_EQ(taken->parts.size(), 1u);
    ASSERT_EQ(taken->parts[0].meshes.size(), 1u);
    ASSERT_EQ(taken->parts[0].meshes[0].faces.size(), 1u) << "the open face, as it stands";
    ASSERT_EQ(taken->parts[0].meshes[0].faces[0].triangles.size(), 1u);
    EXPECT_EQ(taken->parts[0].meshes[0].faces[0].triangles[0].positions[0], 7.0f);

    // The mesh handle is still known, but the face that was open went with the scene, so there is
    // none to colour.
    EXPECT_EQ(builder_->SetMeshColour(part.mesh, 1, 0, 0, &result_), E_INVALIDARG);
    EXPECT_EQ(builder_->AddTriangle(part.mesh, t.positions, t.normals, &result_), S_OK);
}

TEST_F(BuilderFixture, HandlesAreDistinctAndPositive)
{
    // Starts at zero so that a call which writes no handle fails the check for a positive one.
    int handles[4] = {};
    builder_->NewScene(&handles[0], &result_);
    builder_->NewRoot(&handles[1], &result_);
    builder_->NewMesh(&handles[2], &result_);
    builder_->NewGroup(&handles[3], &result_);
    for (int i = 0; i < 4; ++i) {
        // 0 has to stay free: it is the handle the translator sends when it has set none.
        EXPECT_GT(handles[i], 0);
        // Looks only at earlier handles, which compares each pair once: six pairs for four
        // handles.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(handles[i], handles[j]);
    }
}

// Calls the translator does not make, each against a root with one part of
// one red face; the scene must come out as that, changed only as stated.
struct StrayCall {
    // Also becomes the last piece of the test's name, so it must be unique and hold only letters,
    // digits and underscores, as GoogleTest demands.
    const char* name;
    // Gets the handles of the part that is already built, and makes its own expectations about
    // what the calls return.
    std::function<void(IHostSceneBuilder&, int root, int group, int mesh)> call;
    // Sees the scene after the builder has been released; `expect_untouched` serves where the call
    // must have no effect.
    std::function<void(const Scene&)> check;
};

// GoogleTest finds this by its argument's type, so it has to stay in the same namespace as
// `StrayCall`. Without it a failing case would be shown as raw bytes.
void PrintTo(const StrayCall& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the builder and its helpers from the fixture and the case from GoogleTest, so each stray
// call starts with a new builder.
class StrayCalls : public BuilderFixture, public ::testing::WithParamInterface<StrayCall> {};

TEST_P(StrayCalls, LeaveTheSceneAsDescribed)
{
    const int root = make_root("stray");
    const auto part = make_part(root, 1);
    add_face(part.mesh, {1}, Colour{1, 0, 0});
    // The stray call has to come before `scene()`, which releases the builder. The face is already
    // ended by then, so no face is open when the call arrives.
    GetParam().call(*builder_, root, part.group, part.mesh);
    GetParam().check(scene());
}

// Holds the scene against what the test above builds: one part, one mesh, one red face of one
// triangle. An assertion that fails here returns from this function alone.
void expect_untouched(const Scene& s)
{
    ASSERT_EQ(s.parts.size(), 1u);
    ASSERT_EQ(s.parts[0].meshes.size(), 1u);
    ASSERT_EQ(s.parts[0].meshes[0].faces.size(), 1u);
    EXPECT_EQ(s.parts[0].meshes[0].faces[0].triangles.size(), 1u);
    // The parentheses keep the commas in the braces from being read as further macro arguments.
    EXPECT_EQ(s.parts[0].meshes[0].faces[0].colour, (Colour{1, 0, 0}));
}

// Tag 9 sets it apart from the fixture's own triangle, which has tag 1.
const TriangleData STRAY = triangle_tagged(9);
// The lambdas below capture nothing and cannot reach the fixture's `result_`, so they share this
// one.
int stray_result = 0;

// Each case runs as a test of its own, named by the lambda at the end. To add one, give the call
// and the check; a call that should be refused tests its return value inside the call, and the
// check then shows that the refusal left no trace.
INSTANTIATE_TEST_SUITE_P(
    Builder, StrayCalls,
    ::testing::Values(
        StrayCall{"triangle_outside_a_face_opens_an_uncoloured_one",
                  [](IHostSceneBuilder& b, int, int, int mesh) { b.AddTriangle(mesh, STRAY.positions, STRAY.normals, &stray_result); },
                  [](const Scene& s) {
                      const auto& faces = s.parts.at(0).meshes.at(0).faces;
                      // The red face had ended, so the triangle must not join it but start a
                      // second one.
                      ASSERT_EQ(faces.size(), 2u);
                      EXPECT_EQ(faces[1].triangles.at(0).positions[0], 9);
                      EXPECT_FALSE(faces[1].colour.has_value());
                  }},
        StrayCall{"colour_after_the_face_ended_changes_nothing",
                  [](IHostSceneBuilder& b, int, int, int mesh) { b.SetMeshColour(mesh, 0, 0, 1, &stray_result); },
                  expect_untouched},
        StrayCall{"triangle_for_a_group_handle_is_refused",
                  [](IHostSceneBuilder& b, int, int group, int) {
                      // The handle is a real one but of the wrong kind, so finding it is not
                      // enough: the builder must also see that it is no mesh.
                      EXPECT_EQ(b.AddTriangle(group, STRAY.positions, STRAY.normals, &stray_result), E_INVALIDARG);
                  },
                  expect_untouched},
        StrayCall{"triangle_for_an_unknown_handle_is_refused",
                  [](IHostSceneBuilder& b, int, int, int) {
                      // 999 was never given out in so short a scene, and 0 is never a handle at
                      // all.
                      EXPECT_EQ(b.AddTriangle(999, STRAY.positions, STRAY.normals, &stray_result), E_INVALIDARG);
                      EXPECT_EQ(b.AddTriangle(0, STRAY.positions, STRAY.normals, &stray_result), E_INVALIDARG);
                  },
                  expect_untouched},
        StrayCall{"group_attached_twice_stays_one_part",
                  [](IHostSceneBuilder& b, int root, int group, int) { b.AttachChild(group, root, &stray_result); },
                  expect_untouched},
        StrayCall{"mesh_put_into_a_second_group_stays_in_the_first",
                  [](IHostSceneBuilder& b, int root, int, int mesh) {
                      int other = 0;
                      b.NewGroup(&other, &stray_result);
                      // Attached on purpose, so that the second group counts as a part and can be
                      // seen to have no mesh.
                      b.AttachChild(other, root, &stray_result);
                      EXPECT_EQ(b.AddMeshToGroup(other, mesh, &stray_result), E_INVALIDARG);
                  },
                  [](const Scene& s) {
                      ASSERT_EQ(s.parts.size(), 2u);
                      EXPECT_EQ(s.parts[0].meshes.size(), 1u);
                      EXPECT_TRUE(s.parts[1].meshes.empty());
                  }},
        StrayCall{"group_not_attached_to_the_root_is_no_part",
                  [](IHostSceneBuilder& b, int, int, int) {
                      // Never attached, unlike the group in the case above, so the scene must
                      // still have one part.
                      int loose = 0;
                      b.NewGroup(&loose, &stray_result);
                  },
                  expect_untouched},
        StrayCall{"renaming_the_root_renames_the_scene",
                  [](IHostSceneBuilder& b, int root, int, int) {
                      // The root already has the name `stray`; the later name wins.
                      BstrHolder name(bstr_from_utf8("renamed"));
                      b.SetName(root, name.get(), &stray_result);
                  },
                  [](const Scene& s) { EXPECT_EQ(s.name, "renamed"); }}),
    [](const ::testing::TestParamInfo<StrayCall>& info) { return std::string(info.param.name); });

TEST(SceneBuilderFactory, EachImportGetsAFreshBuilderAndTheNewestSceneIsTaken)
{
    // Made with new and given up through Release at the end, as COM objects are counted and not
    // deleted by their user.
    auto* factory = new host::SceneBuilderFactory;
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IHostSceneBuilder, &first), S_OK);
    // Asks for IUnknown this time, which the factory must offer as well; both requests count as
    // builders made.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &second), S_OK);
    EXPECT_NE(first, second);
    EXPECT_EQ(factory->builders_made(), 2);

    // The void pointer holds an IUnknown, so it has to be cast back to that first and only then to
    // the derived interface.
    auto* second_builder = static_cast<IHostSceneBuilder*>(static_cast<IUnknown*>(second));
    int root = 0, result = 0;
    // No NewScene call comes before it: a named root is enough to give the scene its name.
    second_builder->NewRoot(&root, &result);
    BstrHolder name(bstr_from_utf8("second"));
    second_builder->SetName(root, name.get(), &result);

    // The first builder is still held and was never given a name, so `second` can only come from
    // the newer one.
    const auto scene = factory->take_newest_scene();
    ASSERT_TRUE(scene.has_value());
    EXPECT_EQ(scene->name, "second");
    // A scene is handed out once, and the factory does not fall back on the older builder's.
    EXPECT_FALSE(factory->take_newest_scene().has_value());

    static_cast<IUnknown*>(first)->Release();
    static_cast<IUnknown*>(second)->Release();
    factory->Release();
}

TEST(SceneBuilderFactory, RefusesAggregationAndUnknownInterfaces)
{
    auto* factory = new host::SceneBuilderFactory;
    // Starts as something other than null, so that the check below proves that the refusal cleared
    // it.
    void* object = reinterpret_cast<void*>(1);
    // The factory merely serves as an outer object that is not null, which is what asks for
    // aggregation.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IHostSceneBuilder, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    // IID_IClassFactory is a real interface, but one for factories and not for the builder asked
    // for here.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // A refused request must not count as a builder made.
    EXPECT_EQ(factory->builders_made(), 0);
    factory->Release();
}

} // namespace
