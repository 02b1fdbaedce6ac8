/*
 * Each timer event of the thread runs one DoWork tick of the stored work object.
 */
#include "Common/WorkThread.h"

CWorkThread::~CWorkThread() { StopWork(); }

bool CWorkThread::StartWork() { return Create(MGR_FLAG_INFINITE_WAIT | MGR_FLAG_NOT_MONITORED); }

void CWorkThread::OnTimer(int /*timer_id*/) { m_pIDoWork->DoWork(); }
