#include "engine/core/VCamWriter.h"

#include <cstring>

#include "Common/LogWriter.h"
#include "Common/MyBmpData.h"
#include "platform/base/error.h"
#include "platform/base/process.h"
#include "platform/ipc/integrity.h"

CVCamWriter::CVCamWriter(VCamChannelNames names) : m_names(std::move(names)) {}

CVCamWriter::~CVCamWriter() { Close(); }

bool CVCamWriter::AcquireMutex() {
  // Only an acquired (or abandoned, hence acquired) mutex lets us touch the block: a failed wait
  // owns nothing, and writing or releasing after it would race the reader.
  platform::WaitResult r = m_hMutex.Wait(kVCamMutexWaitMs);
  return r == platform::WaitResult::Signaled || r == platform::WaitResult::Abandoned;
}

bool CVCamWriter::Open() {
  if (m_pView) return true;

  m_hMutex = platform::NamedMutex::Create(m_names.mutex);
  if (!m_hMutex) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CVCamWriter::Open CreateMutex(%s) Error code(%d)\n", m_names.mutex.c_str(),
              static_cast<int>(platform::GetLastError()));
    return false;
  }
  platform::SetLowIntegrityLabel(m_hMutex);
  if (!AcquireMutex()) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CVCamWriter::Open WaitForSingleObject(%s) Error\n", m_names.mutex.c_str());
    m_hMutex.Close();
    return false;
  }

  m_hMapping = platform::NamedFileMapping::Create(m_names.memory, kVCamBlockBytes);
  if (!m_hMapping) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CVCamWriter::Open CreateFileMapping(%s) Error code(%d) %s\n", m_names.memory.c_str(),
              static_cast<int>(platform::GetLastError()), platform::GetLastErrorText().c_str());
    m_hMutex.Release();
    m_hMutex.Close();
    return false;
  }
  // One engine writes the channel: a second one would interleave its pictures with the first's.
  int holder = 0;
  if (!m_hMapping.ClaimSoleWriter(&holder)) {
    const std::string program = platform::DescribeProcess(holder).name;
    LOG_WRITE(LOG_LEVEL_ERROR, "CVCamWriter::Open VCam通道正由进程%d(%s)写入: %s\n", holder,
              program.empty() ? "?" : program.c_str(), platform::GetLastErrorText().c_str());
    m_hMutex.Release();
    m_hMutex.Close();
    m_hMapping.Close();
    return false;
  }
  const bool is_new = !m_hMapping.AlreadyExisted();
  if (is_new) platform::SetLowIntegrityLabel(m_hMapping);

  m_pView = static_cast<uint8_t*>(m_hMapping.Data());
  if (!m_pView || m_hMapping.Size() < kVCamBlockBytes) {
    m_pView = nullptr;
    m_hMutex.Release();
    m_hMutex.Close();
    m_hMapping.Close();
    return false;
  }
  if (is_new) std::memset(m_pView, 0, kVCamBlockBytes);
  m_dwCapacity = static_cast<uint32_t>(kVCamPayloadCapacity);
  m_hMutex.Release();
  return true;
}

bool CVCamWriter::WriteFrame(const CMyBmpData& frame) {
  if (!m_pView) return false;
  if (!AcquireMutex()) return false;

  const uint32_t length = frame.ImageSize();
  if (!frame.Bits() || length > m_dwCapacity || length > frame.Capacity()) {
    m_hMutex.Release();
    return false;
  }
  VCamHeader header;
  std::memcpy(&header, m_pView, sizeof header);
  header.sequence += 1;
  header.width = frame.Width();
  header.height = frame.Height();
  header.length = static_cast<int32_t>(length);
  // The reserved word is never written after creation.
  std::memcpy(m_pView, &header, offsetof(VCamHeader, reserved));
  std::memcpy(m_pView + kVCamHeaderBytes, frame.Bits(), length);
  m_hMutex.Release();
  return true;
}

void CVCamWriter::Close() {
  // The mutex is never held between calls, so there is nothing to release here.
  m_hMutex.Close();
  m_pView = nullptr;
  m_dwCapacity = 0;
  m_hMapping.Close();
}
