// CComponentSet: the engine libraries the core works through, their objects and the library
// manager that keeps the libraries loaded.
//
// Load creates and initialises the components in a fixed order from one table; whatever fails,
// everything created so far is released the same way, in the fixed release order (the mixer
// first, the image core last), and the status of the failing step is returned. Each object is
// held by a ComponentPtr, whose deleter calls the object's Release.
//
// Threads: the owner's thread only (the program's user-interface thread).
#pragma once

#include <memory>

#include "Common/DyncDllManager.h"
#include "engine/interfaces/ISourceCamera.h"
#include "engine/interfaces/IImageCore.h"
#include "engine/interfaces/ISourceDesktop.h"
#include "engine/interfaces/ISourceImage.h"
#include "engine/interfaces/ITextProcessor.h"
#include "engine/interfaces/IPlayer.h"
#include "engine/interfaces/IRecord.h"
#include "engine/interfaces/IMixer.h"

// Engine objects are not reference counted: Release deletes them.
template <class T>
struct ReleaseDeleter {
  void operator()(T* object) const { object->Release(); }
};
template <class T>
using ComponentPtr = std::unique_ptr<T, ReleaseDeleter<T>>;

class CComponentSet {
 public:
  CComponentSet() = default;
  // Releases what is left and unloads the libraries.
  ~CComponentSet();
  CComponentSet(const CComponentSet&) = delete;
  CComponentSet& operator=(const CComponentSet&) = delete;

  // Loads every component for an output of width x height; the camera reports plugging to
  // `plugCallback`. Returns the core's status: CORE_STATUS_OK, or the failing step's status with
  // everything released.
  int Load(int width, int height, IUsbCameraPlugCB* plugCallback);
  // Releases every component in the fixed order; the libraries stay loaded.
  void ReleaseAll();
  // Unloads the libraries; every component must be released.
  void FreeLibraries() { m_Dlls.FreeAll(); }

  // A new object of a library's main interface, loaded through this set's manager; null when
  // the library or its object cannot be had.
  template <class T>
  ComponentPtr<T> Create(const char* dllName);

  IMixer* Mixer() const { return m_pMixer.get(); }
  IImageCore* ImageCore() const { return m_pImageCore.get(); }
  ITextProcessor* TextProcessor() const { return m_pTextProcessor.get(); }
  ISourceImage* SourceImage() const { return m_pSourceImage.get(); }
  ISourceCamera* Camera() const { return m_pCamera.get(); }
  IPlayer* Player() const { return m_pPlayer.get(); }
  // Created on demand by the core; the set releases them with the others.
  ComponentPtr<ISourceDesktop>& Desktop() { return m_pDesktop; }
  ComponentPtr<IPlayer>& RecordViewPlayer() { return m_pRecordViewPlayer; }
  ComponentPtr<IRecord>& Recorder() { return m_pRecord; }

 private:
  struct Step;
  static const Step kSteps[];

  void* CreateRaw(const char* dllName);

  CDyncDllManager m_Dlls;
  ComponentPtr<IMixer> m_pMixer;
  ComponentPtr<IImageCore> m_pImageCore;
  ComponentPtr<ITextProcessor> m_pTextProcessor;
  ComponentPtr<ISourceImage> m_pSourceImage;
  ComponentPtr<ISourceDesktop> m_pDesktop;
  ComponentPtr<ISourceCamera> m_pCamera;
  ComponentPtr<IPlayer> m_pPlayer;
  ComponentPtr<IPlayer> m_pRecordViewPlayer;
  ComponentPtr<IRecord> m_pRecord;
  int m_nWidth = 0;
  int m_nHeight = 0;
  IUsbCameraPlugCB* m_pPlugCallback = nullptr;
};

template <class T>
ComponentPtr<T> CComponentSet::Create(const char* dllName) {
  return ComponentPtr<T>(static_cast<T*>(CreateRaw(dllName)));
}
