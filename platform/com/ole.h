// The pieces a control and its container share: streams and property bags for persistence,
// the persistence interfaces, the client site and advise sink through which a control says
// it changed, the OLE object, the view object that draws, and in-place activation. Each is
// kept to the methods a container needs to create, load, save, size, draw and activate a
// control, in the platform's method order where practical.
#pragma once

#include "platform/com/variant.h"

#include <string>
#include <utility>
#include <vector>

struct IMoniker;
struct IErrorLog;     // property bag error logs are not offered; callers pass nullptr
struct IOleContainer; // the container object is not offered; GetContainer answers E_NOTIMPL
struct DVTARGETDEVICE;

struct LARGE_INTEGER {
  LONGLONG QuadPart;
};
struct ULARGE_INTEGER {
  ULONGLONG QuadPart;
};

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;
constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHResult(0x80030001u);
constexpr HRESULT STG_E_READFAULT = MakeHResult(0x8003001Eu);

constexpr LONG OLEIVERB_PRIMARY = 0;
constexpr LONG OLEIVERB_SHOW = -1;
constexpr LONG OLEIVERB_OPEN = -2;
constexpr LONG OLEIVERB_HIDE = -3;
constexpr LONG OLEIVERB_UIACTIVATE = -4;
constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;
constexpr LONG OLEIVERB_PROPERTIES = -7;

constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD DVASPECT_THUMBNAIL = 2;
constexpr DWORD DVASPECT_ICON = 4;
constexpr DWORD DVASPECT_DOCPRINT = 8;

constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
constexpr DWORD OLECLOSE_NOSAVE = 1;
constexpr DWORD OLECLOSE_PROMPTSAVE = 2;

constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;

constexpr HRESULT OLE_E_BLANK = MakeHResult(0x80040007u);
constexpr HRESULT VIEW_E_DRAW = MakeHResult(0x80040140u);
constexpr HRESULT DV_E_DVASPECT = MakeHResult(0x8004006Bu);

struct IStream : IUnknown {
  static constexpr const IID& kIid = IID_IStream;
  using Base = IUnknown;
  // S_FALSE when fewer than `size` bytes were left.
  virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;

protected:
  ~IStream() = default;
};
using LPSTREAM = IStream*;

struct IPropertyBag : IUnknown {
  static constexpr const IID& kIid = IID_IPropertyBag;
  using Base = IUnknown;
  // The caller sets value->vt to the type it wants (VT_EMPTY: as stored). E_INVALIDARG when
  // the bag has no property of that name.
  virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) = 0;
  virtual HRESULT Write(LPCOLESTR name, VARIANT* value) = 0;

protected:
  ~IPropertyBag() = default;
};

struct IPersist : IUnknown {
  static constexpr const IID& kIid = IID_IPersist;
  using Base = IUnknown;
  virtual HRESULT GetClassID(CLSID* clsid) = 0;

protected:
  ~IPersist() = default;
};

struct IPersistPropertyBag : IPersist {
  static constexpr const IID& kIid = IID_IPersistPropertyBag;
  using Base = IPersist;
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* bag, IErrorLog* log) = 0;
  virtual HRESULT Save(IPropertyBag* bag, BOOL clear_dirty, BOOL save_all) = 0;

protected:
  ~IPersistPropertyBag() = default;
};

struct IPersistStreamInit : IPersist {
  static constexpr const IID& kIid = IID_IPersistStreamInit;
  using Base = IPersist;
  // S_OK when changed since the last save, S_FALSE when not.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clear_dirty) = 0;
  virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
  virtual HRESULT InitNew() = 0;

protected:
  ~IPersistStreamInit() = default;
};

// The container's side of one embedded object. SaveObject is how a control asks to be
// saved ("I changed"); the container redraws on IAdviseSink::OnViewChange.
struct IOleClientSite : IUnknown {
  static constexpr const IID& kIid = IID_IOleClientSite;
  using Base = IUnknown;
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT GetContainer(IOleContainer** container) = 0;
  virtual HRESULT ShowObject() = 0;
  virtual HRESULT OnShowWindow(BOOL show) = 0;
  virtual HRESULT RequestNewObjectLayout() = 0;

protected:
  ~IOleClientSite() = default;
};

struct IAdviseSink : IUnknown {
  static constexpr const IID& kIid = IID_IAdviseSink;
  using Base = IUnknown;
  virtual void OnViewChange(DWORD aspect, LONG index) = 0;
  virtual void OnRename(IMoniker* moniker) = 0;
  virtual void OnSave() = 0;
  virtual void OnClose() = 0;

protected:
  ~IAdviseSink() = default;
};

struct IOleObject : IUnknown {
  static constexpr const IID& kIid = IID_IOleObject;
  using Base = IUnknown;
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  virtual HRESULT SetHostNames(LPCOLESTR container_app, LPCOLESTR container_object) = 0;
  virtual HRESULT Close(DWORD save_option) = 0;
  // `message` is the window message that triggered the verb (may be null); `position` the
  // object's rectangle in the parent window's pixels.
  virtual HRESULT DoVerb(LONG verb, const void* message, IOleClientSite* active_site, LONG index,
                         HWND parent, const RECT* position) = 0;
  virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
  // Sizes in HIMETRIC (0.01 mm).
  virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0;
  virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
  virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;

protected:
  ~IOleObject() = default;
};

using ContinueDrawing = BOOL (*)(ULONG_PTR);

struct IViewObject : IUnknown {
  static constexpr const IID& kIid = IID_IViewObject;
  using Base = IUnknown;
  // Draws into hdcDraw inside `bounds` (device units of hdcDraw).
  virtual HRESULT Draw(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* target,
                       HDC target_dc, HDC draw_dc, const RECTL* bounds, const RECTL* window_bounds,
                       ContinueDrawing keep_going, ULONG_PTR keep_going_argument) = 0;
  virtual HRESULT SetAdvise(DWORD aspects, DWORD advise_flags, IAdviseSink* sink) = 0;
  virtual HRESULT GetAdvise(DWORD* aspects, DWORD* advise_flags, IAdviseSink** sink) = 0;

protected:
  ~IViewObject() = default;
};

struct IViewObject2 : IViewObject {
  static constexpr const IID& kIid = IID_IViewObject2;
  using Base = IViewObject;
  virtual HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, SIZEL* size) = 0;

protected:
  ~IViewObject2() = default;
};

struct IOleWindow : IUnknown {
  static constexpr const IID& kIid = IID_IOleWindow;
  using Base = IUnknown;
  virtual HRESULT GetWindow(HWND* window) = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;

protected:
  ~IOleWindow() = default;
};

struct IOleInPlaceObject : IOleWindow {
  static constexpr const IID& kIid = IID_IOleInPlaceObject;
  using Base = IOleWindow;
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT UIDeactivate() = 0;
  virtual HRESULT SetObjectRects(const RECT* position, const RECT* clip) = 0;
  virtual HRESULT ReactivateAndUndo() = 0;

protected:
  ~IOleInPlaceObject() = default;
};

// CreateStreamOnHGlobal with no memory of the caller's: a new empty memory stream.
HRESULT CreateStreamOnHGlobal(void* memory, BOOL delete_on_release, IStream** stream);

namespace veq::com {

// A growable stream in memory.
class MemoryStream : public ComObject<IStream> {
public:
  explicit MemoryStream(std::string bytes = {}) : bytes_(std::move(bytes)) {}

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override;
  HRESULT SetSize(ULARGE_INTEGER size) override;

  const std::string& Bytes() const { return bytes_; }
  std::size_t Position() const { return position_; }

private:
  std::string bytes_;
  std::size_t position_ = 0;
};

// A property bag in memory that keeps its properties in the order they were first written
// (the order a document stores them in). Read converts to the type the caller asks for.
class PropertyBag : public ComObject<IPropertyBag> {
public:
  HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
  HRESULT Write(LPCOLESTR name, VARIANT* value) override;

  struct Property {
    std::u16string name;
    Variant value;
  };
  const std::vector<Property>& Properties() const { return properties_; }
  // Adds or replaces a property directly (a document loader filling the bag).
  void Set(std::u16string_view name, const Variant& value);

private:
  std::vector<Property> properties_;
};

} // namespace veq::com
