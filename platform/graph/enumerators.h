// Enumerators of pins, media types, filters and monikers. Pin and media type enumerators walk
// the live filter or pin and answer VFW_E_ENUM_OUT_OF_SYNC when the filter's pins changed
// since the enumerator was made (Reset makes it current again). Filter and moniker enumerators
// walk a snapshot taken when they were made.
#pragma once

#include <vector>

#include "platform/graph/basefilter.h"

namespace platform {

class CEnumPins final : public ComObject<IEnumPins> {
 public:
  CEnumPins(CBaseFilter* filter, const CEnumPins* from);
  ~CEnumPins() override;
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumPins** e) override;

 private:
  CBaseFilter* m_pFilter;  // counted
  int m_Position = 0;
  LONG m_Version;
};

class CEnumMediaTypes final : public ComObject<IEnumMediaTypes> {
 public:
  CEnumMediaTypes(CBasePin* pin, const CEnumMediaTypes* from);
  ~CEnumMediaTypes() override;
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMediaTypes** e) override;

 private:
  CBasePin* m_pPin;  // counted (through its filter)
  int m_Position = 0;
  LONG m_Version;
};

// A snapshot enumerator over counted interface pointers.
template <class Enum, class Item, const IID* kIid>
class CSnapshotEnum final : public ComObject<Enum> {
 public:
  explicit CSnapshotEnum(std::vector<Item*> items, size_t position = 0) : m_items(std::move(items)), m_pos(position) {
    for (Item* i : m_items) i->AddRef();
  }
  ~CSnapshotEnum() override {
    for (Item* i : m_items) i->Release();
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == *kIid) {
      *ppv = static_cast<Enum*>(this);
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT Next(ULONG count, Item** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    if (!fetched && count > 1) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count && m_pos < m_items.size()) {
      out[n] = m_items[m_pos++];
      out[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    m_pos += count;
    if (m_pos > m_items.size()) {
      m_pos = m_items.size();
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT Reset() override {
    m_pos = 0;
    return S_OK;
  }
  HRESULT Clone(Enum** e) override {
    if (!e) return E_POINTER;
    *e = new CSnapshotEnum(m_items, m_pos);
    return S_OK;
  }

 private:
  std::vector<Item*> m_items;
  size_t m_pos;
};

using CEnumFilters = CSnapshotEnum<IEnumFilters, IBaseFilter, &IID_IEnumFilters>;
using CEnumMonikers = CSnapshotEnum<IEnumMoniker, IMoniker, &IID_IEnumMoniker>;

}  // namespace platform
