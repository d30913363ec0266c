// Connection points delivering events to advised sinks, and the memory stream and property
// bag that carry a control's persisted properties.
#include "tests/platform/com/com_test_platform.h"
#include "tests/support/event_sink.h"

#include <cstring>
#include <gtest/gtest.h>

namespace veq::com {
namespace {

// Word's application events interface.
constexpr IID kEvents = IID_ApplicationEvents2;
// An interface id that Source does not offer, used to check that looking up an unknown outgoing
// interface fails with CONNECT_E_NOCONNECTION.
constexpr IID kOtherEvents = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// Records the events it receives and how many arguments each had.
class RecordingSink : public test::RecordingEventSink {
public:
  // The sink is built for kEvents, so the kEvents point accepts it, while an object lacking that
  // interface, such as a Source, is refused with CONNECT_E_CANNOTCONNECT.
  RecordingSink() : RecordingEventSink(kEvents) {}

  // One entry per delivered event, in arrival order and parallel to the base's ids; 0 when the
  // event came with no parameter block.
  std::vector<UINT> argument_counts;
  // Optional hook run from inside the delivery, after recording; the reentrancy test uses it to
  // unadvise sinks in the middle of an event.
  std::function<void()> on_event;

protected:
  // Recording comes before the hook, so a sink that unadvises itself during an event still has
  // that event counted.
  void OnEvent(DISPID, DISPPARAMS* params) override {
    argument_counts.push_back(params ? params->cArgs : 0);
    if (on_event)
      on_event();
  }
};

// An object with one outgoing interface, as the word processor's application has.
class Source : public ComObject<IConnectionPointContainer> {
public:
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
    *points = nullptr;
    return E_NOTIMPL;
  }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    // Delegates to the shared table, which hands out the point for kEvents and answers
    // CONNECT_E_NOCONNECTION for any other id.
    return points.Find(iid, point);
  }
  // Built with this container as owner and kEvents as its one interface; the tests also reach it
  // directly through Get(kEvents) to fire events.
  ConnectionPoints points{this, {kEvents}};
};

TEST(ConnectionPoints, AdvisedSinksReceiveEventsUntilUnadvised) {
  auto source = MakeObject<Source>();
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(source->FindConnectionPoint(kEvents, point.Put()), S_OK);
  // The temporary ComPtr only receives the failed lookup and is dropped at once.
  EXPECT_EQ(source->FindConnectionPoint(kOtherEvents, ComPtr<IConnectionPoint>().Put()),
            CONNECT_E_NOCONNECTION);
  IID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, kEvents);
  ComPtr<IConnectionPointContainer> back;
  EXPECT_EQ(point->GetConnectionPointContainer(back.Put()), S_OK);
  // The point hands back the container it belongs to, compared through source's
  // IConnectionPointContainer view.
  EXPECT_EQ(back.Get(), static_cast<IConnectionPointContainer*>(source.Get()));
  // Released here so this extra reference to the container does not stay alive through the rest of
  // the test.
  back.Reset();

  auto first = MakeObject<RecordingSink>();
  auto second = MakeObject<RecordingSink>();
  DWORD first_cookie = 0, second_cookie = 0;
  // Each Advise must return a distinct cookie, checked next, because Unadvise picks the sink to
  // drop by cookie.
  ASSERT_EQ(point->Advise(first->Identity(), &first_cookie), S_OK);
  ASSERT_EQ(point->Advise(second->Identity(), &second_cookie), S_OK);
  EXPECT_NE(first_cookie, second_cookie);

  // Fire is not part of IConnectionPoint, so the test takes the concrete ConnectionPoint from the
  // container's table.
  ConnectionPoint* events = source->points.Get(kEvents);
  EXPECT_EQ(events->Fire(3), S_OK);
  // Two arguments here, so argument_counts gains 2 for this event, after the 0 recorded for the
  // argumentless Fire(3).
  EXPECT_EQ(events->Fire(8, {Variant(1), Variant::Bool(false)}), S_OK);
  EXPECT_EQ(first->ids, (std::vector<DISPID>{3, 8}));
  EXPECT_EQ(first->argument_counts, (std::vector<UINT>{0, 2}));
  EXPECT_EQ(second->ids, (std::vector<DISPID>{3, 8}));

  ASSERT_EQ(point->Unadvise(first_cookie), S_OK);
  // A cookie works once: the second Unadvise finds no connection.
  EXPECT_EQ(point->Unadvise(first_cookie), CONNECT_E_NOCONNECTION);
  // A count of 1 means only the test's own reference is left, so Unadvise released the point's
  // reference.
  EXPECT_EQ(first->ReferenceCount(), 1u) << "the point let go of the sink";
  events->Fire(12);
  // first still has its 2 ids after Fire(12): an unadvised sink gets nothing more, while second
  // gets 12.
  EXPECT_EQ(first->ids.size(), 2u);
  EXPECT_EQ(second->ids.back(), 12);
  point->Unadvise(second_cookie);
  // With both cookies gone, the point holds no sinks.
  EXPECT_EQ(events->SinkCount(), 0u);
}

TEST(ConnectionPoints, RefusesSinksWithoutTheInterface) {
  auto source = MakeObject<Source>();
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(source->FindConnectionPoint(kEvents, point.Put()), S_OK);
  auto not_a_sink = MakeObject<Source>();
  DWORD cookie = 99;
  // A Source is not a kEvents sink, so Advise refuses it and, as the next check shows, zeroes the
  // cookie that was preset to 99.
  EXPECT_EQ(point->Advise(not_a_sink->Identity(), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  // A null sink is reported as a pointer error, distinct from a sink of the wrong kind.
  EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
}

// Fire must cope with its sink list changing during delivery: the first sink removes both sinks
// while its event is running.
TEST(ConnectionPoints, ASinkMayUnadviseWhileAnEventIsDelivered) {
  auto source = MakeObject<Source>();
  ConnectionPoint* events = source->points.Get(kEvents);
  auto leaving = MakeObject<RecordingSink>();
  auto staying = MakeObject<RecordingSink>();
  DWORD leaving_cookie = 0, staying_cookie = 0;
  events->Advise(leaving->Identity(), &leaving_cookie);
  events->Advise(staying->Identity(), &staying_cookie);
  // The first sink removes both itself and the other one during the event.
  leaving->on_event = [&] {
    // staying, advised second, has not been called when these run, and the test expects it to be
    // skipped once removed.
    events->Unadvise(leaving_cookie);
    events->Unadvise(staying_cookie);
  };
  EXPECT_EQ(events->Fire(2), S_OK);
  EXPECT_EQ(leaving->ids.size(), 1u);
  EXPECT_TRUE(staying->ids.empty()) << "a sink that left is not called";
}

// The test's reference keeps the point alive past the source's scope; with the container gone,
// asking for it gives E_UNEXPECTED and a null out pointer.
TEST(ConnectionPoints, APointOutlivingItsObjectHasNoContainer) {
  ComPtr<IConnectionPoint> point;
  {
    auto source = MakeObject<Source>();
    ASSERT_EQ(source->FindConnectionPoint(kEvents, point.Put()), S_OK);
  }
  ComPtr<IConnectionPointContainer> container;
  EXPECT_EQ(point->GetConnectionPointContainer(container.Put()), E_UNEXPECTED);
  EXPECT_FALSE(container);
}

TEST(MemoryStream, ReadsWritesAndSeeks) {
  ComPtr<IStream> stream;
  // A null handle asks for fresh memory, and TRUE lets the stream free that memory when it is
  // released.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Put()), S_OK);
  ULONG done = 0;
  ASSERT_EQ(stream->Write("seal-data", 9, &done), S_OK);
  EXPECT_EQ(done, 9u);
  ULARGE_INTEGER position{};
  // Offset -4 from the end of 9 bytes lands at 5, just after "seal-".
  ASSERT_EQ(stream->Seek({-4}, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 5u);
  ASSERT_EQ(stream->Write("DATA!", 5, nullptr), S_OK); // overwrites and grows

  char buffer[16] = {};
  ASSERT_EQ(stream->Seek({0}, STREAM_SEEK_SET, nullptr), S_OK);
  // 16 bytes are asked for but only 10 exist (5 kept plus 5 written), so the read is short:
  // S_FALSE with done = 10.
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &done), S_FALSE) << "short read";
  EXPECT_EQ(std::string(buffer, done), "seal-DATA!");
  // At the end of the stream a 1-byte read gets 0 bytes and again S_FALSE.
  EXPECT_EQ(stream->Read(buffer, 1, &done), S_FALSE);
  EXPECT_EQ(done, 0u);

  // A negative absolute position and an unknown origin (7) are both rejected.
  EXPECT_EQ(stream->Seek({-1}, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream->Seek({0}, 7, nullptr), STG_E_INVALIDFUNCTION);
  // Past the end: the gap is filled with zeros by the next write.
  ASSERT_EQ(stream->Seek({2}, STREAM_SEEK_END, nullptr), S_OK);
  // Size 10, seek to 12, write 1 byte: bytes 10 and 11 become zero and the size becomes 13.
  stream->Write("x", 1, nullptr);
  // Bytes() is not on IStream, so the test casts to the concrete MemoryStream to inspect the
  // contents.
  auto* memory = static_cast<MemoryStream*>(stream.Get());
  EXPECT_EQ(memory->Bytes(), std::string("seal-DATA!\0\0x", 13));
  // SetSize truncates the 13 bytes down to 4.
  ASSERT_EQ(stream->SetSize({4}), S_OK);
  EXPECT_EQ(memory->Bytes(), "seal");
}

TEST(PropertyBag, KeepsOrderAndConvertsOnRead) {
  test::ComTestPlatform platform;
  auto bag = MakeObject<PropertyBag>();
  Variant width = Variant::ULong(5953);
  Variant height = Variant::ULong(5953);
  Variant entity(u"BEGIN\r\n--END--\r\n");
  ASSERT_EQ(bag->Write(u"_cx", &width), S_OK);
  ASSERT_EQ(bag->Write(u"_cy", &height), S_OK);
  ASSERT_EQ(bag->Write(u"VEQSealEntity", &entity), S_OK);
  Variant wider = Variant::ULong(6000);
  // _CX matches _cx, so the value is replaced in place instead of adding a fourth property; the
  // stored name stays _cx, as the checks below show.
  ASSERT_EQ(bag->Write(u"_CX", &wider), S_OK) << "names ignore case; the value is replaced";

  // Three properties, kept in first-write order: _cx, _cy, VEQSealEntity.
  ASSERT_EQ(bag->Properties().size(), 3u);
  EXPECT_EQ(bag->Properties()[0].name, u"_cx");
  EXPECT_EQ(bag->Properties()[2].name, u"VEQSealEntity");

  ComPtr<IPropertyBag> as_interface = bag.As<IPropertyBag>();
  Variant read;
  // read starts as VT_EMPTY, which asks for no type, so the value comes back as stored: VT_UI4
  // holding 6000 after the replacement.
  ASSERT_EQ(as_interface->Read(u"_cx", &read, nullptr), S_OK);
  EXPECT_EQ(read.vt, VT_UI4) << "as stored when the caller asks for nothing";
  EXPECT_EQ(read.ulVal, 6000u);
  Variant as_text;
  // Setting vt before the call asks Read to convert, so the stored 5953 comes back as the text
  // "5953".
  as_text.vt = VT_BSTR;
  ASSERT_EQ(as_interface->Read(u"_cy", &as_text, nullptr), S_OK);
  EXPECT_EQ(as_text.AsWide(), u"5953");
  Variant text;
  ASSERT_EQ(as_interface->Read(u"VEQSealEntity", &text, nullptr), S_OK);
  EXPECT_EQ(text.AsWide(), u"BEGIN\r\n--END--\r\n");
  Variant as_number;
  as_number.vt = VT_I4;
  // Text that is not a number cannot become VT_I4, so Read reports a type mismatch.
  EXPECT_EQ(as_interface->Read(u"VEQSealEntity", &as_number, nullptr), DISP_E_TYPEMISMATCH);
  Variant absent;
  // An unknown name gives E_INVALIDARG.
  EXPECT_EQ(as_interface->Read(u"Missing", &absent, nullptr), E_INVALIDARG);

  // By-reference values are stored as their values, not as pointers to the caller's data.
  LONG referenced = 7;
  Variant by_ref = Variant::ByRef(&referenced);
  ASSERT_EQ(bag->Write(u"Ref", &by_ref), S_OK);
  // Changing the source after Write must leave the stored 7 untouched.
  referenced = 8;
  Variant stored;
  ASSERT_EQ(bag->Read(u"Ref", &stored, nullptr), S_OK);
  // The value comes back as a plain VT_I4, without the by-reference flag.
  EXPECT_EQ(stored.vt, VT_I4);
  EXPECT_EQ(stored.lVal, 7);
}

} // namespace
} // namespace veq::com
