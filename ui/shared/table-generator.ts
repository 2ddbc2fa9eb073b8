// Builds CREATE TABLE statements from a plain description of a table.

export interface TableOptions {
  temporary?: boolean;
  ifNotExists?: boolean;
}

export interface ColumnOptions {
  primaryKey?: boolean;
  autoIncrement?: boolean;
  notNull?: boolean;
  unique?: boolean;
  onConflict?: string;
  default?: string | number | boolean | null;
}

export interface Column {
  name: string;
  type: string;
  options?: ColumnOptions;
}

export interface ForeignKey {
  column: string;
  targetTable: string;
  targetColumn: string;
  onUpdate?: string;
  onDelete?: string;
}

export interface TableData {
  name: string;
  options?: TableOptions;
  columns?: Column[];
  foreignKeys?: ForeignKey[];
}

export class TableGenerator {
  static readonly CLASSIC_COLUMN_ID: Readonly<Column> = Object.freeze({
    name: 'id',
    type: 'INTEGER',
    options: Object.freeze({ primaryKey: true, autoIncrement: true }),
  });

  name: string;
  options: TableOptions | undefined;
  columns: Column[];
  foreignKeys: ForeignKey[] | undefined;

  constructor(name: string, options?: TableOptions) {
    this.name = name;
    this.options = options;
    this.columns = [];
    this.foreignKeys = undefined;
  }

  static fromData(data: TableData): TableGenerator {
    const generator = new TableGenerator(data.name, data.options);
    generator.columns = [...(data.columns ?? [])];
    generator.foreignKeys = data.foreignKeys ? [...data.foreignKeys] : undefined;
    return generator;
  }

  setTableOptions(options: TableOptions): void {
    this.options = options;
  }

  addColumn(name: string, type: string, options?: ColumnOptions): boolean {
    if (this.columns.some((column) => column.name === name)) return false;
    this.columns.push({ name, type, options });
    return true;
  }

  addClassicIdColumn(): boolean {
    const { name, type, options } = TableGenerator.CLASSIC_COLUMN_ID;
    return this.addColumn(name, type, { ...options });
  }

  addForeignKey(key: ForeignKey): void {
    (this.foreignKeys ??= []).push(key);
  }

  getCreateTableString(): string {
    if (!this.options) return `CREATE TABLE ${this.name}`;
    const words = ['CREATE'];
    if (this.options.temporary) words.push('TEMP');
    words.push('TABLE');
    if (this.options.ifNotExists) words.push('IF NOT EXISTS');
    words.push(this.name);
    return words.join(' ');
  }

  getCreateColumnString(column: Column): string {
    const words = [column.name, column.type];
    const options = column.options ?? {};
    if (options.primaryKey) words.push('PRIMARY KEY');
    if (options.autoIncrement) words.push('AUTOINCREMENT');
    if (options.notNull) words.push('NOT NULL');
    if (options.unique) words.push('UNIQUE');
    if (options.onConflict) words.push(`ON CONFLICT ${options.onConflict}`);
    if (options.default !== undefined) {
      const value = typeof options.default === 'string' ? `"${options.default}"` : String(options.default);
      words.push(`DEFAULT ${value}`);
    }
    return words.join(' ');
  }

  getCreateForeignKeyString(key: ForeignKey): string {
    let text = `FOREIGN KEY(${key.column}) REFERENCES ${key.targetTable}(${key.targetColumn})`;
    if (key.onUpdate) text += ` ON UPDATE ${key.onUpdate}`;
    if (key.onDelete) text += ` ON DELETE ${key.onDelete}`;
    return text;
  }

  getCreateTableQuery(pretty = false): string {
    const parts = [
      ...this.columns.map((column) => this.getCreateColumnString(column)),
      ...(this.foreignKeys ?? []).map((key) => this.getCreateForeignKeyString(key)),
    ];
    const head = this.getCreateTableString();
    if (pretty) return `${head} (\n${parts.join(',\n')}\n);`;
    return `${head} (${parts.join(',')})`;
  }
}
