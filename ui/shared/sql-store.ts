// The client of the host's SQL store bridge for one database file. Bridge failures reach
// the caller as the bridge's own message string.
import { invoke } from './host';
import { TableData, TableGenerator } from './table-generator';

export interface OpenOptions {
  disable_foreign_keys?: boolean | null;
}

export type SqlValue = string | number | boolean | null | unknown[] | Record<string, unknown>;
/** A flat list of values, or a list of rows (each an array of values) for a row-mode insert. */
export type SqlParams = SqlValue[] | SqlValue[][];
export type BatchItem = [string, SqlValue[]];
export type Row = Record<string, unknown>;

const bridge = (command: string) => `plugin:sqlite-store|${command}`;

export class SqlStore {
  readonly path: string;

  constructor(path: string) {
    this.path = path;
  }

  static async open(path: string, options?: OpenOptions): Promise<SqlStore> {
    const store = new SqlStore(path);
    await store.connect(options);
    return store;
  }

  static async load(options?: OpenOptions): Promise<SqlStore> {
    const path = await invoke<string>(bridge('load'), { options: options ?? {} });
    return new SqlStore(path);
  }

  connect(options?: OpenOptions): Promise<boolean> {
    return invoke<boolean>(bridge('open'), { dbPath: this.path, options: options ?? {} });
  }

  select<T = Row>(query: string, params: SqlValue[] = []): Promise<T[]> {
    return invoke<T[]>(bridge('select'), { dbPath: this.path, query, params });
  }

  async selectFirst<T = Row>(query: string, params: SqlValue[] = []): Promise<T> {
    const rows = await this.select<T>(query, params);
    if (rows.length === 0) throw new Error('No results');
    return rows[0];
  }

  execute(query: string, params: SqlParams = []): Promise<boolean> {
    return invoke<boolean>(bridge('execute'), { dbPath: this.path, query, params });
  }

  batch(queries: BatchItem[]): Promise<boolean> {
    return invoke<boolean>(bridge('batch'), { dbPath: this.path, queries });
  }

  close(): Promise<boolean> {
    return invoke<boolean>(bridge('close'), { dbPath: this.path });
  }

  setPragma(key: string, value: unknown): Promise<boolean> {
    return invoke<boolean>(bridge('set_pragma'), { dbPath: this.path, key, value });
  }

  getTableGenerator(name: string): TableGenerator {
    return new TableGenerator(name);
  }

  create(table: TableData): Promise<boolean> {
    return this.execute(TableGenerator.fromData(table).getCreateTableQuery(), []);
  }
}
