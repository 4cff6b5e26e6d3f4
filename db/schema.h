// The schema of a new database file: five statements, then a null end marker.
#ifndef TAMBERLIN_DB_SCHEMA_H_
#define TAMBERLIN_DB_SCHEMA_H_

extern const char* const kSchemaStatements[];

#endif  // TAMBERLIN_DB_SCHEMA_H_
