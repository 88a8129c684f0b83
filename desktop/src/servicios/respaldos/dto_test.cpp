/*
 * Pins the text that the backup list and the interface get: ids and sizes taken from files, the
 * order of the list, and the exact JSON of records, arrays and errors. Most tests build their
 * input in memory and compare whole strings or structs, so a renamed key, a changed key order or
 * an added blank fails here. Only the size test touches the disk, and it removes the file it
 * writes. The responder tests lean on the serializers, whose own output is checked literally just
 * before them.
 */
#include "servicios/respaldos/dto.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include <unistd.h>

namespace velmora {
namespace {

// Only the time varies between tests; the 42 records and the 64-character checksum are repeated as
// literals in the expected results, so a change here has to be made there too.
BackupMetadata metadata(std::int64_t unix) {
  BackupMetadata m;
  m.version = 1;
  m.timestamp_unix = unix;
  m.arboles = {"config", "ventas"};
  m.total_registros = 42;
  m.checksum_sha256 = std::string(64, 'a');
  return m;
}

TEST(IdDeRespaldo, RemovesEveryOccurrence) {
  struct Caso {
    const char* nombre;
    const char* id;
  };
  // The extension goes wherever it stands, not only at the end: "a.backup_b.backup" loses both and
  // gives "a_b". Case matters, and a name that is nothing but the extension gives an empty id.
  const Caso casos[] = {
      {"velmi_manual_1700000000.backup", "velmi_manual_1700000000"},
      {"copia.backup.backup", "copia"},
      {"a.backup_b.backup", "a_b"},
      {"sin_extension", "sin_extension"},
      {".backup", ""},
      {"", ""},
      {"copia.BACKUP", "copia.BACKUP"},
      // One pass over the name: a ".backup" that only appears once an inner one
      // is removed stays.
      {".bac.backupkup", ".backup"},
  };
  for (const auto& c : casos) EXPECT_EQ(id_de_respaldo(c.nombre), c.id) << c.nombre;
}

TEST(TamanoKbOCero, WholeKibOrZero) {
  EXPECT_EQ(tamano_kb_o_cero(TamanoArchivo(0)), 0u);
  EXPECT_EQ(tamano_kb_o_cero(TamanoArchivo(1023)), 0u);
  EXPECT_EQ(tamano_kb_o_cero(TamanoArchivo(1024)), 1u);
  EXPECT_EQ(tamano_kb_o_cero(TamanoArchivo(2047)), 1u);
  // The largest size shows that the division truncates without adding first: adding 1023 to round
  // up would wrap around 64 bits.
  EXPECT_EQ(tamano_kb_o_cero(TamanoArchivo(std::numeric_limits<std::uint64_t>::max())),
            std::numeric_limits<std::uint64_t>::max() / 1024);
  // A size that could not be read counts as 0, the same as an empty file.
  EXPECT_EQ(
      tamano_kb_o_cero(std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory))),
      0u);
}

TEST(TamanoKbOCero, OfAFileOnDisk) {
  // The process id keeps two runs of the tests at the same time from sharing the file.
  const std::filesystem::path ruta =
      std::filesystem::temp_directory_path() / ("velmora_tamano_" + std::to_string(::getpid()));
  {
    // The inner block closes the stream, so the 3000 bytes are in the file before its size is
    // asked: 3000 / 1024 is 2, with 952 left over.
    std::ofstream f(ruta, std::ios::binary);
    f << std::string(3000, 'x');
  }
  EXPECT_EQ(tamano_kb_o_cero(tamano_archivo(ruta.string())), 2u);
  std::filesystem::remove(ruta);
  // A missing file is an error at this level and becomes 0 only in the conversion to KB.
  EXPECT_FALSE(tamano_archivo(ruta.string()).has_value());
  EXPECT_EQ(tamano_kb_o_cero(tamano_archivo(ruta.string())), 0u);
}

TEST(RespaldoInfo, BuiltFromNameAndTrailer) {
  std::vector<RespaldoInfo> lista;
  agregar_respaldo_info(lista, "velmi_manual_0.backup", metadata(0), 3);
  ASSERT_EQ(lista.size(), 1u);
  // The date is expected four hours behind UTC, so second 0 falls on the evening before
  // 1970-01-01. The 42 comes from the metadata and the 3 is the size passed in.
  EXPECT_EQ(lista[0], (RespaldoInfo{"velmi_manual_0", "1969-12-31 20:00", "velmi_manual_0.backup",
                                    42, 3, std::string(64, 'a')}));
}

TEST(OrdenarRespaldos, NewestFirstStableEmptyLast) {
  // Sets just the date, which decides the order, and the name, which tells entries of equal date
  // apart.
  auto info = [](std::string fecha, std::string nombre) {
    RespaldoInfo r;
    r.fecha = std::move(fecha);
    r.archivo_nombre = std::move(nombre);
    return r;
  };
  // The three entries of 13:45 are scattered among the others and must keep the order b1, b2, b3;
  // the two without a date must also keep theirs, at the end.
  std::vector<RespaldoInfo> lista = {
      info("", "fuera1"),
      info("2024-03-05 00:07", "a"),
      info("2024-03-05 13:45", "b1"),
      info("", "fuera2"),
      info("2024-03-05 13:45", "b2"),
      info("+10000-01-01 00:00", "lejano"),
      info("2023-12-31 23:59", "c"),
      info("2024-03-05 13:45", "b3"),
  };
  ordenar_respaldos(lista);
  std::vector<std::string> orden;
  for (const auto& r : lista) orden.push_back(r.archivo_nombre);
  // "+" sorts below the digits: a year past 9999 is not the newest by text.
  EXPECT_EQ(orden,
            (std::vector<std::string>{"b1", "b2", "b3", "a", "c", "lejano", "fuera1", "fuera2"}));
}

TEST(OrdenarRespaldos, ComparesBytesUnsigned) {
  std::vector<RespaldoInfo> lista(2);
  lista[0].fecha = "2024";
  lista[1].fecha = "2024\xc3\xa9";  // a byte above 0x7f is greater, not negative
  ordenar_respaldos(lista);
  EXPECT_EQ(lista[0].fecha, "2024\xc3\xa9");
}

TEST(SerializarBackupMetadataDto, ExactJson) {
  // A time before 1970 must keep its sign.
  BackupMetadataDto dto = metadata(-7);
  EXPECT_EQ(serializar_backup_metadata_dto(dto),
            R"({"version":1,"timestampUnix":-7,"arboles":["config","ventas"],)"
            R"("totalRegistros":42,"checksumSha256":")" +
                std::string(64, 'a') + R"("})");
  // An empty list must stay "[]", and both numbers are the largest of their types.
  // 18446744073709551615 has more digits than a double holds exactly, so writing it through one
  // would change it.
  dto.arboles.clear();
  dto.version = 4294967295u;
  dto.total_registros = std::numeric_limits<std::uint64_t>::max();
  dto.checksum_sha256 = "";
  EXPECT_EQ(serializar_backup_metadata_dto(dto),
            R"({"version":4294967295,"timestampUnix":-7,"arboles":[],)"
            R"("totalRegistros":18446744073709551615,"checksumSha256":""})");
}

TEST(SerializarRespaldoInfo, ExactJson) {
  // Quotes in a name must come out escaped in both fields that carry it, or the JSON would end
  // early.
  const RespaldoInfo info{"copia \"1\"", "2023-11-14 18:13", "copia \"1\".backup", 7, 0,
                          "0123abcd"};
  EXPECT_EQ(
      serializar_respaldo_info(info),
      R"({"id":"copia \"1\"","fecha":"2023-11-14 18:13","archivoNombre":"copia \"1\".backup",)"
      R"("registros":7,"tamanoKb":0,"checksumSha256":"0123abcd"})");
}

TEST(RespondersRespaldos, ArrayRecordOrError) {
  // No backups is a success with an empty array, not an error.
  EXPECT_EQ(responder_respaldos(std::vector<RespaldoInfo>{}), (Respuesta{true, "[]"}));
  const RespaldoInfo a{"a", "", "a.backup", 1, 2, "x"};
  const RespaldoInfo b{"b", "", "b.backup", 3, 4, "y"};
  EXPECT_EQ(responder_respaldos(std::vector<RespaldoInfo>{a, b}).json,
            "[" + serializar_respaldo_info(a) + "," + serializar_respaldo_info(b) + "]");
  EXPECT_EQ(responder_respaldo_info(a), (Respuesta{true, serializar_respaldo_info(a)}));
  const BackupMetadataDto dto = metadata(5);
  EXPECT_EQ(responder_backup_metadata(dto), (Respuesta{true, serializar_backup_metadata_dto(dto)}));

  // On failure the same two fields arrive whichever responder is used, with the flag false.
  const std::string error = R"({"message":"db bloqueada","diagnosis":""})";
  EXPECT_EQ(responder_backup_metadata(
                convertir_resultado_backup_metadata(std::unexpected(UIError("db bloqueada", "")))),
            (Respuesta{false, error}));
  // Here the error is already JSON when it reaches the responder, which must pass it on without
  // quoting it again.
  std::expected<std::vector<RespaldoInfo>, ValorError> fallo =
      std::unexpected(ValorError{serializar_uierror(UIError("db bloqueada", ""))});
  EXPECT_EQ(responder_respaldos(std::move(fallo)), (Respuesta{false, error}));
}

}  // namespace
}  // namespace velmora
