// The event table of a control: event ids mapped to one handler each (an object and one of its
// member functions taking the sending control).
#pragma once

#include <functional>
#include <map>

template <class T>
class IEventHandler {
 public:
  // The first registration of an id stays; later ones are ignored.
  template <class O>
  void SetHandler(int event_id, O* object, void (O::*handler)(T*)) {
    if (!object || !handler) return;
    m_mapHandlers.emplace(event_id, Entry{object, [object, handler](T* sender) { (object->*handler)(sender); }});
  }
  // Calls the handler of the id with this control; nothing when the id has none.
  void FireEvent(int event_id) {
    auto it = m_mapHandlers.find(event_id);
    if (it == m_mapHandlers.end()) return;
    // Copied: the handler may change the table (or destroy the window) while it runs.
    std::function<void(T*)> call = it->second.call;
    call(static_cast<T*>(this));
  }
  bool HasHandler(int event_id) const { return m_mapHandlers.count(event_id) != 0; }

 protected:
  ~IEventHandler() = default;

 private:
  struct Entry {
    void* object;
    std::function<void(T*)> call;
  };
  std::map<int, Entry> m_mapHandlers;
};
