// The host viewer's scene-building object, as the translator sees it.
//
// The real object has no type information: the translator calls its methods
// by their position in the interface. This class declares one virtual
// function per position, in order from slot 3 (after the three IUnknown
// slots), so that a call by name here is a call by position there. Positions
// the translator never calls are declared as SlotN placeholders only to keep
// the order. Every method takes, last, a pointer to a result word, which the
// translator shares between calls and never reads.
#pragma once

#include "platform/com.h"

// {2AD66DAF-2636-11D2-8D2E-4C6D56000000}
inline constexpr CLSID CLSID_HostSceneBuilder = {0x2AD66DAF, 0x2636, 0x11D2, {0x8D, 0x2E, 0x4C, 0x6D, 0x56, 0x00, 0x00, 0x00}};
// {2AD66DAE-2636-11D2-8D2E-4C6D56000000}
inline constexpr IID IID_IHostSceneBuilder = {0x2AD66DAE, 0x2636, 0x11D2, {0x8D, 0x2E, 0x4C, 0x6D, 0x56, 0x00, 0x00, 0x00}};

// Abstract table of 131 entries, slots 3 to 133: 17 named methods and 114 placeholders.
// Declaration order is the whole contract, because the compiler turns a call by name into a fixed
// index. With IUnknown's entries at 0, 1 and 2, NewRoot is entry 7, at byte 56 of the table with
// 8-byte pointers or byte 28 with 4-byte ones. Adding, removing or moving one virtual function
// shifts every later entry; the code still compiles, but calls reach the wrong method of the host
// object. Names must also stay unique, since some compilers place overloads of one name side by
// side instead of in declaration order.
struct IHostSceneBuilder : IUnknown {
    // Four placeholders carry the count from IUnknown's last entry, 2, to NewRoot: 2 + 4 + 1 = 7.
    // The empty parameter lists say nothing about the host's real signatures: an entry's index
    // depends on its place alone, so a placeholder needs no true parameters until someone wants to
    // call it. Calling one as declared would pass the host method nothing but the object pointer.
    virtual HRESULT Slot3() = 0;
    virtual HRESULT Slot4() = 0;
    virtual HRESULT Slot5() = 0;
    virtual HRESULT Slot6() = 0;
    // Slot 7: out: the root handle.
    virtual HRESULT NewRoot(int* root, int* result) = 0;
    // Slot 8: out: a part's mesh handle.
    virtual HRESULT NewMesh(int* mesh, int* result) = 0;
    // Slot 9: out: a part's group handle.
    virtual HRESULT NewGroup(int* group, int* result) = 0;
    // Slot 10: puts the mesh into the group.
    virtual HRESULT AddMeshToGroup(int group, int mesh, int* result) = 0;
    // Slot 11: links two handles: (root, scene) once, then (group, root) per part.
    virtual HRESULT AttachChild(int first, int second, int* result) = 0;
    // This single entry keeps NewScene at 13. To start calling a placeholder, replace it where it
    // stands with the named method and its real parameters, then delete its override in
    // HostSceneBuilderBase. The `override` keyword there turns a forgotten one into a compile
    // error, because it no longer matches a virtual function here.
    virtual HRESULT Slot12() = 0;
    // Slot 13: out: the scene handle.
    virtual HRESULT NewScene(int* scene, int* result) = 0;
    // Three entries bridge NewScene and BeginFace: 13 + 3 + 1 = 17.
    virtual HRESULT Slot14() = 0;
    virtual HRESULT Slot15() = 0;
    virtual HRESULT Slot16() = 0;
    // Slot 17: a face begins in the mesh.
    virtual HRESULT BeginFace(int mesh, int* result) = 0;
    // BeginFace and EndFace are not neighbours in the table. Without this entry EndFace would be
    // called at index 18, so a face would be opened by the right method and then handed to a
    // different one.
    virtual HRESULT Slot18() = 0;
    // Slot 19: a face ends in the mesh.
    virtual HRESULT EndFace(int mesh, int* result) = 0;
    // Holds AddTriangle at 21. One slot off, its two float pointers would go to a method that may
    // read its arguments as something else entirely.
    virtual HRESULT Slot20() = 0;
    // Slot 21: one triangle: nine positions (x, y, z per vertex, millimetres) and nine normals.
    virtual HRESULT AddTriangle(int mesh, const float* positions, const float* normals, int* result) = 0;
    // Seven entries, 22 to 28, lead up to the run of three named slots that starts at 29.
    virtual HRESULT Slot22() = 0;
    virtual HRESULT Slot23() = 0;
    virtual HRESULT Slot24() = 0;
    virtual HRESULT Slot25() = 0;
    virtual HRESULT Slot26() = 0;
    virtual HRESULT Slot27() = 0;
    virtual HRESULT Slot28() = 0;
    // Slot 29: the group's colour.
    virtual HRESULT SetGroupColour(int group, float red, float green, float blue, int* result) = 0;
    // Slot 30: the group's colour, second call.
    virtual HRESULT SetGroupColourAlt(int group, float red, float green, float blue, int* result) = 0;
    // Slot 31: the point tolerance, with a handle.
    virtual HRESULT SetPointTolerance(int handle, float tolerance, int* result) = 0;
    // Twenty entries, 32 to 51, put SetName at 52, which is byte 416 of the table with 8-byte
    // pointers. The number in each name is its index, so a gap or a repeat in the numbering is the
    // quickest sign of a bad edit.
    virtual HRESULT Slot32() = 0;
    virtual HRESULT Slot33() = 0;
    virtual HRESULT Slot34() = 0;
    virtual HRESULT Slot35() = 0;
    virtual HRESULT Slot36() = 0;
    virtual HRESULT Slot37() = 0;
    virtual HRESULT Slot38() = 0;
    virtual HRESULT Slot39() = 0;
    virtual HRESULT Slot40() = 0;
    virtual HRESULT Slot41() = 0;
    virtual HRESULT Slot42() = 0;
    virtual HRESULT Slot43() = 0;
    virtual HRESULT Slot44() = 0;
    virtual HRESULT Slot45() = 0;
    virtual HRESULT Slot46() = 0;
    virtual HRESULT Slot47() = 0;
    virtual HRESULT Slot48() = 0;
    virtual HRESULT Slot49() = 0;
    virtual HRESULT Slot50() = 0;
    virtual HRESULT Slot51() = 0;
    // Slot 52: names a handle.
    virtual HRESULT SetName(int handle, BSTR name, int* result) = 0;
    // Twenty-six entries, 53 to 78, separate SetName from SetMeshColour: 52 + 26 + 1 = 79.
    virtual HRESULT Slot53() = 0;
    virtual HRESULT Slot54() = 0;
    virtual HRESULT Slot55() = 0;
    virtual HRESULT Slot56() = 0;
    virtual HRESULT Slot57() = 0;
    virtual HRESULT Slot58() = 0;
    virtual HRESULT Slot59() = 0;
    virtual HRESULT Slot60() = 0;
    virtual HRESULT Slot61() = 0;
    virtual HRESULT Slot62() = 0;
    virtual HRESULT Slot63() = 0;
    virtual HRESULT Slot64() = 0;
    virtual HRESULT Slot65() = 0;
    virtual HRESULT Slot66() = 0;
    virtual HRESULT Slot67() = 0;
    virtual HRESULT Slot68() = 0;
    virtual HRESULT Slot69() = 0;
    virtual HRESULT Slot70() = 0;
    virtual HRESULT Slot71() = 0;
    virtual HRESULT Slot72() = 0;
    virtual HRESULT Slot73() = 0;
    virtual HRESULT Slot74() = 0;
    virtual HRESULT Slot75() = 0;
    virtual HRESULT Slot76() = 0;
    virtual HRESULT Slot77() = 0;
    virtual HRESULT Slot78() = 0;
    // Slot 79: the current face's colour.
    virtual HRESULT SetMeshColour(int mesh, float red, float green, float blue, int* result) = 0;
    // Slot 80: the current face's colour, second call.
    virtual HRESULT SetMeshColourAlt(int mesh, float red, float green, float blue, int* result) = 0;
    // The longest gap: thirty-nine entries, 81 to 119, so that QueryValue falls at 80 + 39 + 1 =
    // 120.
    virtual HRESULT Slot81() = 0;
    virtual HRESULT Slot82() = 0;
    virtual HRESULT Slot83() = 0;
    virtual HRESULT Slot84() = 0;
    virtual HRESULT Slot85() = 0;
    virtual HRESULT Slot86() = 0;
    virtual HRESULT Slot87() = 0;
    virtual HRESULT Slot88() = 0;
    virtual HRESULT Slot89() = 0;
    virtual HRESULT Slot90() = 0;
    virtual HRESULT Slot91() = 0;
    virtual HRESULT Slot92() = 0;
    virtual HRESULT Slot93() = 0;
    virtual HRESULT Slot94() = 0;
    virtual HRESULT Slot95() = 0;
    virtual HRESULT Slot96() = 0;
    virtual HRESULT Slot97() = 0;
    virtual HRESULT Slot98() = 0;
    virtual HRESULT Slot99() = 0;
    virtual HRESULT Slot100() = 0;
    virtual HRESULT Slot101() = 0;
    virtual HRESULT Slot102() = 0;
    virtual HRESULT Slot103() = 0;
    virtual HRESULT Slot104() = 0;
    virtual HRESULT Slot105() = 0;
    virtual HRESULT Slot106() = 0;
    virtual HRESULT Slot107() = 0;
    virtual HRESULT Slot108() = 0;
    virtual HRESULT Slot109() = 0;
    virtual HRESULT Slot110() = 0;
    virtual HRESULT Slot111() = 0;
    virtual HRESULT Slot112() = 0;
    virtual HRESULT Slot113() = 0;
    virtual HRESULT Slot114() = 0;
    virtual HRESULT Slot115() = 0;
    virtual HRESULT Slot116() = 0;
    virtual HRESULT Slot117() = 0;
    virtual HRESULT Slot118() = 0;
    virtual HRESULT Slot119() = 0;
    // Slot 120: out: a value the translator does not use.
    virtual HRESULT QueryValue(int* value, int* result) = 0;
    // Twelve entries, 121 to 132, before the last declared slot, 133. Nothing depends on what the
    // host has after that, so the table can end there; a further method would have to be appended
    // after SetInfoText, with placeholders for any positions skipped.
    virtual HRESULT Slot121() = 0;
    virtual HRESULT Slot122() = 0;
    virtual HRESULT Slot123() = 0;
    virtual HRESULT Slot124() = 0;
    virtual HRESULT Slot125() = 0;
    virtual HRESULT Slot126() = 0;
    virtual HRESULT Slot127() = 0;
    virtual HRESULT Slot128() = 0;
    virtual HRESULT Slot129() = 0;
    virtual HRESULT Slot130() = 0;
    virtual HRESULT Slot131() = 0;
    virtual HRESULT Slot132() = 0;
    // Slot 133: the information text of a group.
    virtual HRESULT SetInfoText(int group, BSTR text, int* result) = 0;

protected:
    // Protected, so `delete` on an interface pointer from outside does not compile: a COM object
    // is given up through Release. A destructor declared virtual would also claim table entries
    // that the host's interface does not have.
    ~IHostSceneBuilder() = default;
};

// A base that answers every placeholder slot with E_NOTIMPL, so that a
// concrete builder overrides only the slots the translator calls.
struct HostSceneBuilderBase : IHostSceneBuilder {
    // Overriding reuses the entry made in IHostSceneBuilder, so the order of the lines in this
    // struct does not affect the layout. These bodies run only for builders derived from this
    // struct; on the host's own object the same slots hold the host's methods. E_NOTIMPL is a
    // failure code, so a stray call shows up in a FAILED test.
    HRESULT Slot3() override { return E_NOTIMPL; }
    HRESULT Slot4() override { return E_NOTIMPL; }
    HRESULT Slot5() override { return E_NOTIMPL; }
    HRESULT Slot6() override { return E_NOTIMPL; }
    // Slots 7 to 11 are left out on purpose, as is every other named slot. They stay pure virtual,
    // so this struct is abstract and a derived builder that misses one cannot be instantiated,
    // instead of failing quietly at run time with E_NOTIMPL.
    HRESULT Slot12() override { return E_NOTIMPL; }
    HRESULT Slot14() override { return E_NOTIMPL; }
    HRESULT Slot15() override { return E_NOTIMPL; }
    HRESULT Slot16() override { return E_NOTIMPL; }
    HRESULT Slot18() override { return E_NOTIMPL; }
    HRESULT Slot20() override { return E_NOTIMPL; }
    HRESULT Slot22() override { return E_NOTIMPL; }
    HRESULT Slot23() override { return E_NOTIMPL; }
    HRESULT Slot24() override { return E_NOTIMPL; }
    HRESULT Slot25() override { return E_NOTIMPL; }
    HRESULT Slot26() override { return E_NOTIMPL; }
    HRESULT Slot27() override { return E_NOTIMPL; }
    HRESULT Slot28() override { return E_NOTIMPL; }
    // The jump from 28 to 32 leaves out the group colour and tolerance slots, 29 to 31, for the
    // derived builder.
    HRESULT Slot32() override { return E_NOTIMPL; }
    HRESULT Slot33() override { return E_NOTIMPL; }
    HRESULT Slot34() override { return E_NOTIMPL; }
    HRESULT Slot35() override { return E_NOTIMPL; }
    HRESULT Slot36() override { return E_NOTIMPL; }
    HRESULT Slot37() override { return E_NOTIMPL; }
    HRESULT Slot38() override { return E_NOTIMPL; }
    HRESULT Slot39() override { return E_NOTIMPL; }
    HRESULT Slot40() override { return E_NOTIMPL; }
    HRESULT Slot41() override { return E_NOTIMPL; }
    HRESULT Slot42() override { return E_NOTIMPL; }
    HRESULT Slot43() override { return E_NOTIMPL; }
    HRESULT Slot44() override { return E_NOTIMPL; }
    HRESULT Slot45() override { return E_NOTIMPL; }
    HRESULT Slot46() override { return E_NOTIMPL; }
    HRESULT Slot47() override { return E_NOTIMPL; }
    HRESULT Slot48() override { return E_NOTIMPL; }
    HRESULT Slot49() override { return E_NOTIMPL; }
    HRESULT Slot50() override { return E_NOTIMPL; }
    HRESULT Slot51() override { return E_NOTIMPL; }
    // SetName, slot 52, is skipped here.
    HRESULT Slot53() override { return E_NOTIMPL; }
    HRESULT Slot54() override { return E_NOTIMPL; }
    HRESULT Slot55() override { return E_NOTIMPL; }
    HRESULT Slot56() override { return E_NOTIMPL; }
    HRESULT Slot57() override { return E_NOTIMPL; }
    HRESULT Slot58() override { return E_NOTIMPL; }
    HRESULT Slot59() override { return E_NOTIMPL; }
    HRESULT Slot60() override { return E_NOTIMPL; }
    HRESULT Slot61() override { return E_NOTIMPL; }
    HRESULT Slot62() override { return E_NOTIMPL; }
    HRESULT Slot63() override { return E_NOTIMPL; }
    HRESULT Slot64() override { return E_NOTIMPL; }
    HRESULT Slot65() override { return E_NOTIMPL; }
    HRESULT Slot66() override { return E_NOTIMPL; }
    HRESULT Slot67() override { return E_NOTIMPL; }
    HRESULT Slot68() override { return E_NOTIMPL; }
    HRESULT Slot69() override { return E_NOTIMPL; }
    HRESULT Slot70() override { return E_NOTIMPL; }
    HRESULT Slot71() override { return E_NOTIMPL; }
    HRESULT Slot72() override { return E_NOTIMPL; }
    HRESULT Slot73() override { return E_NOTIMPL; }
    HRESULT Slot74() override { return E_NOTIMPL; }
    HRESULT Slot75() override { return E_NOTIMPL; }
    HRESULT Slot76() override { return E_NOTIMPL; }
    HRESULT Slot77() override { return E_NOTIMPL; }
    HRESULT Slot78() override { return E_NOTIMPL; }
    // Both face colour slots, 79 and 80, are skipped, so a derived builder must answer each of
    // them, even if it handles the two alike.
    HRESULT Slot81() override { return E_NOTIMPL; }
    HRESULT Slot82() override { return E_NOTIMPL; }
    HRESULT Slot83() override { return E_NOTIMPL; }
    HRESULT Slot84() override { return E_NOTIMPL; }
    HRESULT Slot85() override { return E_NOTIMPL; }
    HRESULT Slot86() override { return E_NOTIMPL; }
    HRESULT Slot87() override { return E_NOTIMPL; }
    HRESULT Slot88() override { return E_NOTIMPL; }
    HRESULT Slot89() override { return E_NOTIMPL; }
    HRESULT Slot90() override { return E_NOTIMPL; }
    HRESULT Slot91() override { return E_NOTIMPL; }
    HRESULT Slot92() override { return E_NOTIMPL; }
    HRESULT Slot93() override { return E_NOTIMPL; }
    HRESULT Slot94() override { return E_NOTIMPL; }
    HRESULT Slot95() override { return E_NOTIMPL; }
    HRESULT Slot96() override { return E_NOTIMPL; }
    HRESULT Slot97() override { return E_NOTIMPL; }
    HRESULT Slot98() override { return E_NOTIMPL; }
    HRESULT Slot99() override { return E_NOTIMPL; }
    HRESULT Slot100() override { return E_NOTIMPL; }
    HRESULT Slot101() override { return E_NOTIMPL; }
    HRESULT Slot102() override { return E_NOTIMPL; }
    HRESULT Slot103() override { return E_NOTIMPL; }
    HRESULT Slot104() override { return E_NOTIMPL; }
    HRESULT Slot105() override { return E_NOTIMPL; }
    HRESULT Slot106() override { return E_NOTIMPL; }
    HRESULT Slot107() override { return E_NOTIMPL; }
    HRESULT Slot108() override { return E_NOTIMPL; }
    HRESULT Slot109() override { return E_NOTIMPL; }
    HRESULT Slot110() override { return E_NOTIMPL; }
    HRESULT Slot111() override { return E_NOTIMPL; }
    HRESULT Slot112() override { return E_NOTIMPL; }
    HRESULT Slot113() override { return E_NOTIMPL; }
    HRESULT Slot114() override { return E_NOTIMPL; }
    HRESULT Slot115() override { return E_NOTIMPL; }
    HRESULT Slot116() override { return E_NOTIMPL; }
    HRESULT Slot117() override { return E_NOTIMPL; }
    HRESULT Slot118() override { return E_NOTIMPL; }
    HRESULT Slot119() override { return E_NOTIMPL; }
    // QueryValue, slot 120, is skipped too: although its value goes unused, it is a named slot and
    // a derived builder has to give it a body.
    HRESULT Slot121() override { return E_NOTIMPL; }
    HRESULT Slot122() override { return E_NOTIMPL; }
    HRESULT Slot123() override { return E_NOTIMPL; }
    HRESULT Slot124() override { return E_NOTIMPL; }
    HRESULT Slot125() override { return E_NOTIMPL; }
    HRESULT Slot126() override { return E_NOTIMPL; }
    HRESULT Slot127() override { return E_NOTIMPL; }
    HRESULT Slot128() override { return E_NOTIMPL; }
    HRESULT Slot129() override { return E_NOTIMPL; }
    HRESULT Slot130() override { return E_NOTIMPL; }
    HRESULT Slot131() override { return E_NOTIMPL; }
    HRESULT Slot132() override { return E_NOTIMPL; }

protected:
    // Protected again, because a defaulted destructor in this struct would otherwise be public and
    // reopen `delete` through a HostSceneBuilderBase pointer. The concrete builder decides how it
    // is destroyed.
    ~HostSceneBuilderBase() = default;
};
