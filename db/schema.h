// The SQL that lays out a note database.
#ifndef TAMBERLIN_DB_SCHEMA_H_
#define TAMBERLIN_DB_SCHEMA_H_

// The tables of a new database file: five statements, then a null end marker. Run in order,
// only for a file that did not exist before it was opened.
extern const char* const kSchemaStatements[];

// The names of the tables that kSchemaStatements make, then a null end marker: a file that has
// them all is a note database.
extern const char* const kSchemaTables[];

// The lookup indexes, each made only when missing, then a null end marker. They change no row
// and no table, so they may be added to any file, also one that older code still reads.
extern const char* const kIndexStatements[];

#endif  // TAMBERLIN_DB_SCHEMA_H_
