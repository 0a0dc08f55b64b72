// The image export commands of the display: "Määritä rajat" (the export
// region), "Määritä Zoom", "JPG-laatu", "Tallenna kuva", "Tallenna
// kuvasarja", "TALLENNA_SEURAAVA" and "LOPETA_TALLENNUS". The pixels come
// from page/export.h, the same path as kovtool render. Main thread.
#pragma once

#include <QPoint>
#include <cstdint>
#include <string>

class TKovForm1;

// Kept for the run, not saved.
struct TExportSettings {
  int32_t ExportZoom = 100;  // percent
  int32_t JpegQuality = 75;  // 1..100
  // The save dialog SaveImageDialog1: its file name and filter index.
  std::string DialogFileName;
  int DialogFilter = 1;
  // The image series.
  std::string SeriesName;
  int32_t SeriesIndex = 1;
  int32_t SeriesCount = 0;
};
extern TExportSettings ExportSettings;

void OnTeeValinta(TKovForm1& form);  // "Määritä rajat"
// A click on the page while RegionSelect is on (display coordinates).
void RegionClick(TKovForm1& form, QPoint displayPoint);
void MaaritaZoom1Click(TKovForm1& form);
void JpgLaatu1Click(TKovForm1& form);
void TallennaKuva1Click(TKovForm1& form);
void TallennaKuvasarja1Click(TKovForm1& form);
void SaveNextImage(TKovForm1& form);  // "TALLENNA_SEURAAVA"
void LopetaTallennus1Click(TKovForm1& form);
// Exports with the dialog's file name and filter; false (and a message
// naming the file) when it cannot be written.
bool ExportImage(TKovForm1& form);
// The series runs ("LOPETA_TALLENNUS" is shown).
bool SeriesRunning(TKovForm1& form);

void ConnectExportCommands(TKovForm1& form);
