// The event table of a control: event ids mapped to one handler each (an object and one of its
// member functions taking the sending control), and any number of subscribers per id besides.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

template <class T>
class IEventHandler {
 public:
  // The first registration of an id stays; later ones are ignored.
  template <class O>
  void SetHandler(int event_id, O* object, void (O::*handler)(T*)) {
    if (!object || !handler) return;
    m_mapHandlers.emplace(event_id, Entry{object, [object, handler](T* sender) { (object->*handler)(sender); }});
  }
  // Adds a subscriber of an id. Every subscriber runs, in the order of subscription, after the
  // handler SetHandler registered; so programs can attach several reactions to one control
  // without taking the single handler slot others rely on.
  void Subscribe(int event_id, std::function<void(T*)> call) {
    if (call) m_mapSubscribers[event_id].push_back(std::move(call));
  }
  // Calls the handler and the subscribers of the id with this control; nothing when the id has
  // none. A handler may end the control (closing its window): the rest are then skipped.
  void FireEvent(int event_id) {
    std::vector<std::function<void(T*)>> calls;
    if (auto it = m_mapHandlers.find(event_id); it != m_mapHandlers.end()) calls.push_back(it->second.call);
    if (auto it = m_mapSubscribers.find(event_id); it != m_mapSubscribers.end())
      calls.insert(calls.end(), it->second.begin(), it->second.end());
    if (calls.empty()) return;
    const std::shared_ptr<bool> alive = m_alive;
    T* sender = static_cast<T*>(this);
    for (auto& call : calls) {
      if (!*alive) return;
      call(sender);
    }
  }
  bool HasHandler(int event_id) const { return m_mapHandlers.count(event_id) != 0 || m_mapSubscribers.count(event_id) != 0; }

 protected:
  IEventHandler() = default;
  ~IEventHandler() { *m_alive = false; }

 private:
  struct Entry {
    void* object;
    std::function<void(T*)> call;
  };
  std::map<int, Entry> m_mapHandlers;
  std::map<int, std::vector<std::function<void(T*)>>> m_mapSubscribers;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
