// What the content tests share: where the built content is, the effect files of each folder,
// test pictures, and contact sheets (pictures side by side with their names) saved as artefacts
// in build/artifacts/content/ for a person to look at.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/MyBmpData.h"
#include "content/generator/Canvas.h"
#include "content/generator/EngineBridge.h"

namespace content_test {

std::string BinDir();
std::string EffectDir();                     // <program folder>/Effect
std::string ArtifactDir();                   // created on first use
std::string EffectPath(const std::string& type, const std::string& name);  // .../type/name.efc

// Base names (without ".efc") of the effect files in Effect/<type>, sorted.
std::vector<std::string> EffectNames(const std::string& type);
// The name without its leading digits, as the effect lists show it.
std::string DisplayName(const std::string& name);

// The image core of the program folder, loaded once for the whole test program.
IImageCore* Core();

// A 640 x 480 picture with no black pixel anywhere: colour ramps that make every pixel unique.
std::unique_ptr<CMyBmpData> TestFrame();
// The portrait the previews are made on.
std::unique_ptr<CMyBmpData> Portrait();

// A grid of pictures scaled to `cell_w` x `cell_h` with a caption under each.
class ContactSheet {
 public:
  ContactSheet(int columns, int cell_w, int cell_h);
  void Add(const CMyBmpData& picture, const std::string& caption);
  // Writes the sheet as PNG; the path, or empty on failure.
  std::string Save(const std::string& file_name) const;

 private:
  struct Cell {
    contentgen::Surface picture;
    std::string caption;
  };
  int m_columns, m_cell_w, m_cell_h;
  std::vector<Cell> m_cells;
};

// Bytes of a whole file ("" when it cannot be read).
std::string ReadAll(const std::string& path);

}  // namespace content_test
