// The kit's two entry paths turn exceptions from building an object into status values,
// free what they allocated and leave the init lock free.
#include "kit/APFactory.h"
#include "kit/AUBaseLookup.h"
#include "kit/AUEffectBase.h"
#include "kit/ComponentEntryPoint.h"
#include <gtest/gtest.h>
#include <stdexcept>

namespace {
// Every value but Nothing names one way for building an object to fail. Raise lets
// InPostConstructor through, so there the constructor finishes and the throw comes from
// PostConstructor.
enum class Throw { Nothing, Kit, BadAlloc, Status32, Status16, Other, InPostConstructor };
Throw gThrow = Throw::Nothing;
int gLive = 0;

void Raise() {
    switch (gThrow) {
    case Throw::Kit:
        throw CAXException("making the delay line", -1234);
    case Throw::BadAlloc:
        throw std::bad_alloc();
    case Throw::Status32:
        // A catch clause matches a thrown integer by its exact type, without conversion, so the
        // 32-bit and the 16-bit status are separate cases.
        throw OSStatus(-10875);
    case Throw::Status16:
        throw OSErr(-32767);
    case Throw::Other:
        throw std::runtime_error("no");
    default:
        break;
    }
}

struct Thrower : AUEffectBase {
    explicit Thrower(AudioComponentInstance ci) : AUEffectBase(ci) {
        CreateElements();
        Raise();
        // Counted last, so that a constructor that throws leaves gLive alone; its destructor does
        // not run either, and the two stay in balance.
        ++gLive;
    }
    ~Thrower() override { --gLive; }
    void PostConstructor() override {
        // The object is complete and counted here. The zero that the tests expect after this
        // failure therefore means that the entry path destroyed it.
        if (gThrow == Throw::InPostConstructor) throw CAXException("post", -77);
    }
};

const struct {
    Throw what;
    OSStatus status;
} kCases[] = {
    {Throw::Kit, -1234},       {Throw::BadAlloc, memFullErr},
    {Throw::Status32, -10875}, {Throw::Status16, -32767},
    {Throw::Other, -1},        {Throw::InPostConstructor, -77},
};

ComponentParameters OpenParams() {
    ComponentParameters p{};
    p.what = kComponentOpenSelect;
    // Room for one long, which is what an open needs: with paramSize left at zero the same
    // selector gives kAudio_ParamError, as the selector test checks.
    p.paramSize = sizeof(long);
    p.params[0] = 0; // no instance record: nothing to store the object in
    return p;
}
} // namespace

TEST(KitEntry, FactoryOpenMapsEachExceptionAndBuildsNothing) {
    for (const auto& c : kCases) {
        gThrow = c.what;
        // The factory only lays out the block, so it succeeds even while gThrow is set; the
        // exception comes up in Open.
        AudioComponentPlugInInterface* pi = APFactory<AUBaseLookup, Thrower>::Factory(nullptr);
        ASSERT_NE(pi, nullptr);
        EXPECT_EQ(pi->Open(pi, nullptr), c.status);
        EXPECT_EQ(gLive, 0);
        auto init =
            reinterpret_cast<AudioUnitInitializeProc>(pi->Lookup(kAudioUnitInitializeSelect));
        EXPECT_EQ(init(pi), badComponentInstance); // no object behind the interface
        EXPECT_EQ(pi->Close(pi), noErr);           // frees the block
    }
    gThrow = Throw::Nothing;
    AudioComponentPlugInInterface* pi = APFactory<AUBaseLookup, Thrower>::Factory(nullptr);
    EXPECT_EQ(pi->Open(pi, nullptr), noErr); // the lock was released every time
    EXPECT_EQ(gLive, 1);
    EXPECT_EQ(pi->Lookup(0x7777), nullptr);
    EXPECT_EQ(pi->Close(pi), noErr);
    EXPECT_EQ(gLive, 0);
}

TEST(KitEntry, ComponentManagerOpenMapsEachExceptionAndFreesTheObject) {
    for (const auto& c : kCases) {
        gThrow = c.what;
        ComponentParameters p = OpenParams();
        EXPECT_EQ(ComponentEntryPoint<Thrower>::Dispatch(&p, nullptr), c.status);
        EXPECT_EQ(gLive, 0);
    }
    // A successful open stores the object with the host; the host-API tests cover that path.
}

TEST(KitEntry, ComponentManagerSelectorsNeedAnObjectAndEnoughParameters) {
    ComponentParameters p{};
    p.what = kAudioUnitInitializeSelect;
    EXPECT_EQ(ComponentEntryPoint<Thrower>::Dispatch(&p, nullptr), badComponentInstance);
    EXPECT_EQ(ComponentEntryPoint<Thrower>::Dispatch(nullptr, nullptr), kAudio_ParamError);
    ComponentParameters open{};
    open.what = kComponentOpenSelect; // the instance record is missing
    EXPECT_EQ(ComponentEntryPoint<Thrower>::Dispatch(&open, nullptr), kAudio_ParamError);
    // gThrow is shared by all the tests and keeps its last value, so it must be cleared before an
    // object is built directly.
    gThrow = Throw::Nothing;
    // Lives on the stack and counts in gLive until the test ends.
    Thrower t(nullptr);
    ComponentParameters get{};
    get.what = kAudioUnitGetParameterSelect;
    get.paramSize = 3 * sizeof(long); // four are needed
    EXPECT_EQ(ComponentEntryPoint<Thrower>::Dispatch(&get, &t), kAudio_ParamError);
    // paramSize is still one long short, yet the answer names the selector and not the parameters.
    get.what = 0x7777;
    EXPECT_EQ(ComponentEntryPoint<Thrower>::Dispatch(&get, &t), badComponentSelector);
}

TEST(KitEntry, FactoryFillsTheHeaderAndLeavesBuildingToOpen) {
    gThrow = Throw::Nothing;
    using F = APFactory<AUBaseLookup, Thrower>;
    AudioComponentPlugInInterface* pi = F::Factory(nullptr);
    // The interface pointer is also the address of the whole block; the cast relies on the
    // interface lying at its start.
    auto* block = reinterpret_cast<AudioComponentPlugInInstance*>(pi);
    EXPECT_EQ(pi->Open, &ComponentBase::AP_Open);
    EXPECT_EQ(pi->Close, &ComponentBase::AP_Close);
    EXPECT_EQ(pi->Lookup, &AUBaseLookup::Lookup);
    EXPECT_EQ(pi->reserved, nullptr);
    EXPECT_EQ(block->mConstruct, &F::Construct);
    EXPECT_EQ(block->mDestruct, &F::Destruct);
    EXPECT_EQ(block->mPad[0], nullptr);
    EXPECT_EQ(block->mPad[1], nullptr);
    EXPECT_EQ(gLive, 0); // nothing built yet
    // Null storage is answered with null, with nothing built.
    EXPECT_EQ(F::Construct(nullptr, nullptr), nullptr);
    // Construct builds in the storage and Destruct tears down without freeing it.
    EXPECT_EQ(F::Construct(block->Storage(), nullptr), block->Storage());
    EXPECT_EQ(gLive, 1);
    F::Destruct(block->Storage());
    EXPECT_EQ(gLive, 0);
    // Destruct was called by hand, so the block must name no object when Close runs; what remains
    // for Close is to free the block.
    block->mObject = nullptr;
    EXPECT_EQ(pi->Close(pi), noErr);
}
