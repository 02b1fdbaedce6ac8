/*
 * Watches a folder for device nodes whose names begin with "video" and reports each arrival and
 * removal through a callback on a background thread. Two sources feed it: a udev monitor for the
 * video4linux subsystem, set up only when the folder is /dev, and an inotify watch on the folder;
 * either may be missing, but not both. Start records the nodes already present so they are not
 * reported, then launches Run. The present set lets a change seen by both sources be reported
 * once. Stop wakes the thread through an eventfd and joins it before freeing the state.
 */
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <dirent.h>
#include <set>
#include <thread>

#include "platform/graph/capture/v4l2device.h"

namespace platform {

struct VideoDeviceWatcher::Impl {
  Callback callback;
  std::string folder;
  udev* dev = nullptr;
  udev_monitor* monitor = nullptr;
  int inotify = -1;
  int stop = -1;
  std::thread thread;
  // Paths currently known. Start fills it before the thread begins; after that only the thread
  // uses it.
  std::set<std::string> present;

  ~Impl() {
    if (monitor) udev_monitor_unref(monitor);
    if (dev) udev_unref(dev);
    if (inotify >= 0) close(inotify);
    if (stop >= 0) close(stop);
  }

  static bool IsVideoName(const char* name) { return std::strncmp(name, "video", 5) == 0; }

  // Example: udev reports add for /dev/video2, then inotify reports its creation. The first call
  // inserts the path and calls back; the second finds it known and returns.
  void Change(const std::string& path, bool arrived) {
    bool known = present.count(path) != 0;
    if (arrived == known) return;  // already reported by the other source
    if (arrived) present.insert(path);
    else present.erase(path);
    callback(path, arrived);
  }

  void Run() {
    pollfd fds[3];
    int n = 0;
    fds[n++] = pollfd{stop, POLLIN, 0};
    int inotify_index = -1, udev_index = -1;
    if (inotify >= 0) {
      inotify_index = n;
      fds[n++] = pollfd{inotify, POLLIN, 0};
    }
    if (monitor) {
      udev_index = n;
      fds[n++] = pollfd{udev_monitor_get_fd(monitor), POLLIN, 0};
    }
    for (;;) {
      if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Any event on the eventfd, an error included, ends the thread.
      if (fds[0].revents) return;
      if (inotify_index >= 0 && (fds[inotify_index].revents & POLLIN)) {
        alignas(inotify_event) char buf[4096];
        // The descriptor is non-blocking, so a failed read gives len -1 and the loop below does
        // nothing.
        ssize_t len = read(inotify, buf, sizeof buf);
        for (ssize_t off = 0; off < len;) {
          auto* ev = reinterpret_cast<inotify_event*>(buf + off);
          if (ev->len && IsVideoName(ev->name))
            Change(folder + "/" + ev->name, (ev->mask & (IN_CREATE | IN_MOVED_TO)) != 0);
          off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
      }
      if (udev_index >= 0 && (fds[udev_index].revents & POLLIN)) {
        if (udev_device* d = udev_monitor_receive_device(monitor)) {
          const char* node = udev_device_get_devnode(d);
          const char* action = udev_device_get_action(d);
          if (node && action) {
            // Only the add and remove actions count; all other actions are ignored.
            if (std::strcmp(action, "add") == 0) Change(node, true);
            else if (std::strcmp(action, "remove") == 0) Change(node, false);
          }
          udev_device_unref(d);
        }
      }
    }
  }
};

VideoDeviceWatcher::VideoDeviceWatcher() = default;
VideoDeviceWatcher::~VideoDeviceWatcher() { Stop(); }

bool VideoDeviceWatcher::Start(Callback callback, const std::string& folder) {
  Stop();
  auto impl = std::make_unique<Impl>();
  impl->callback = std::move(callback);
  impl->folder = folder;
  impl->stop = eventfd(0, EFD_CLOEXEC);
  if (impl->stop < 0) return false;
  // udev reports nodes by their /dev paths, so it is used only for /dev; any other folder relies
  // on inotify alone.
  if (folder == "/dev") {
    impl->dev = udev_new();
    if (impl->dev) impl->monitor = udev_monitor_new_from_netlink(impl->dev, "udev");
    if (impl->monitor && (udev_monitor_filter_add_match_subsystem_devtype(impl->monitor, "video4linux", nullptr) < 0 ||
                          udev_monitor_enable_receiving(impl->monitor) < 0)) {
      udev_monitor_unref(impl->monitor);
      impl->monitor = nullptr;
    }
  }
  impl->inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (impl->inotify >= 0 &&
      inotify_add_watch(impl->inotify, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
    close(impl->inotify);
    impl->inotify = -1;
  }
  // Returning here destroys impl, which closes whatever descriptors were opened.
  if (!impl->monitor && impl->inotify < 0) return false;
  // What exists now is known, not news.
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (Impl::IsVideoName(e->d_name)) impl->present.insert(folder + "/" + e->d_name);
    closedir(d);
  }
  Impl* raw = impl.get();
  // The thread holds a raw pointer. Stop joins the thread before m_impl is reset, so Run never
  // sees freed state.
  impl->thread = std::thread([raw] { raw->Run(); });
  m_impl = std::move(impl);
  return true;
}

void VideoDeviceWatcher::Stop() {
  if (!m_impl) return;
  uint64_t one = 1;
  // Making the eventfd readable wakes the poll in Run.
  ssize_t ignored = write(m_impl->stop, &one, sizeof one);
  (void)ignored;
  if (m_impl->thread.joinable()) m_impl->thread.join();
  m_impl.reset();
}

}  // namespace platform
