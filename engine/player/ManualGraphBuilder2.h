// Builds the player's graph by hand from the rule file "filters.xml" in the program folder:
// a source filter chosen by the file's bytes (else the asynchronous file reader and a splitter
// chosen by media type), decoders chosen by media type, the frame sink and the audio renderer,
// and the audio channel filter in front of the renderer. Any manual step that fails falls back
// to automatic rendering with the same renderers.
//
// Rule entries (children of the first top-level "list", from its first "filter" child on):
//   <filter location="Module.ax" name="Graph name" kind="1">   the LAST attribute's value is
//     <clsid>{...}</clsid>                                    the kind: 1 source, 2 splitter,
//     <checkbyte>offset,count,mask,value[,...]</checkbyte>    3 decoder
//     <mediatype>{major},{subtype}</mediatype>
//   </filter>
// A DMO entry has the wrapper's class id and takes "{category},{dmo clsid}" from the first
// "devicedata" element among the siblings after it.
#pragma once

#include <string>
#include <vector>

#include "Common/DyncDllManager.h"
#include "filters/qmzsource/IQMZSource.h"
#include "platform/graph/interfaces.h"

namespace rapidxml {
template <class Ch>
class xml_document;
template <class Ch>
class xml_node;
}  // namespace rapidxml

using RuleNode = rapidxml::xml_node<char>;

// Byte-pattern tests of source rules.
class CFileAnalysor {
 public:
  // The source filter (and its graph name) of the first source rule whose test passes on the
  // file and whose filter loads; null when none.
  static platform::IBaseFilter* Analyse(class CManualGraphBuilder2* builder, const std::string& path, std::string* name);
  // One "checkbyte" value against the file's bytes; `file` is any readable file.
  static bool CheckFileByte(const std::string& path, const char* value);
};

class CManualGraphBuilder2 {
 public:
  CManualGraphBuilder2();
  virtual ~CManualGraphBuilder2();
  CManualGraphBuilder2(const CManualGraphBuilder2&) = delete;
  CManualGraphBuilder2& operator=(const CManualGraphBuilder2&) = delete;

  virtual int LoadXml(const char* path);
  virtual void UnloadXml();

  int Init(const char* path);
  int BuildGraph(platform::IGraphBuilder* graph, const char* path, platform::IBaseFilter* audioChannel,
                 platform::IBaseFilter* audioRenderer, platform::IBaseFilter* videoRenderer);
  void Clear();
  // Created from the module's own class factory, else through the COM registry. The caller
  // owns the reference; null on failure.
  platform::IBaseFilter* LoadFilter(const char* clsid, const char* module);
  // Modules named here stay loaded across Clear (a filter the caller keeps beyond the graph).
  void KeepModule(const std::string& module) { m_keptModules.push_back(module); }

  qmzsource::IQMZSource* SourceControl() const { return m_sourceControl; }
  std::size_t SourceRuleCount() const { return m_sources.size(); }
  std::size_t SplitterRuleCount() const { return m_splitters.size(); }
  std::size_t DecoderRuleCount() const { return m_decoders.size(); }
  // The graph name of rule `index` of a kind (1 source, 2 splitter, 3 decoder), for tests.
  std::string RuleName(int kind, std::size_t index) const;
  std::size_t CreatedFilterCount() const { return m_created.size(); }
  std::size_t LoadedModuleCount() const { return m_modules.ModuleCount(); }

  // An entry's filter and graph name; null when the entry is incomplete or nothing loads.
  platform::IBaseFilter* LoadRuleFilter(RuleNode* entry, std::string* name);
  const std::vector<RuleNode*>& Sources() const { return m_sources; }
  RuleNode* Rule(int kind, std::size_t index) const;

 private:
  platform::IBaseFilter* FindFilterByMediaType(platform::IPin* pin, const std::vector<RuleNode*>& list, std::string* name);
  platform::IBaseFilter* CreateSourceFilter(const char* path);
  platform::IBaseFilter* CreateDefaultSourceAndSpliter(const char* path);
  bool RenderStream(platform::IBaseFilter* source, bool video, platform::IBaseFilter* renderer);
  bool AddRenderersAndRenderFile(const char* path, platform::IBaseFilter* audioRenderer,
                                 platform::IBaseFilter* videoRenderer);
  void Remember(platform::IBaseFilter* filter);

  rapidxml::xml_document<char>* m_doc;
  std::vector<char> m_text;
  std::vector<RuleNode*> m_sources, m_splitters, m_decoders;
  bool m_initialised = false;
  CDyncDllManager m_modules;
  CDyncDllManager m_keptModuleManager;
  std::vector<std::string> m_keptModules;
  std::vector<platform::IBaseFilter*> m_created;
  platform::IGraphBuilder* m_graph = nullptr;  // during BuildGraph
  qmzsource::IQMZSource* m_sourceControl = nullptr;
};
